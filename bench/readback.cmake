velko_add_bench(readback SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_readback.cpp LIBS velko_graphics)
