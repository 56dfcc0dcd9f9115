velko_add_bench(arcball SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_arcball.cpp LIBS velko_scene)
