velko_add_bench(subchunk_cull SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_subchunk_cull.cpp LIBS velko_scene)
