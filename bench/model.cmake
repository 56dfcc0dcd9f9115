velko_add_bench(model SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_model.cpp LIBS velko_scene velko_fixtures)
