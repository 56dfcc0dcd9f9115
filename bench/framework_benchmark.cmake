# The benchmark chunk: gathering a frame's statistics and writing the CSV
# file, against plain Lua doing the same.
velko_add_bench(framework_benchmark SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_framework_benchmark.cpp
  LIBS velko_framework velko_engine)
