# Constant reads with a dynamic index against the same reads with constant indices.
velko_add_bench(d3d10_constants SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_d3d10_constants.cpp LIBS velko_platform_d3d10)
