velko_add_bench(d3d10 SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_d3d10.cpp LIBS velko_platform_d3d10)
