velko_add_bench(flypath SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_flypath.cpp LIBS velko_scene)
