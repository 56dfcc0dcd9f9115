velko_add_bench(modelitem SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_modelitem.cpp LIBS velko_scene velko_fixtures)
