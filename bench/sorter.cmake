velko_add_bench(sorter SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_sorter.cpp LIBS velko_scene velko_fixtures)
