# Imath (the peer) reaches the benchmark through velko_foundation's public link.
velko_add_bench(math SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_math.cpp LIBS velko_foundation)
