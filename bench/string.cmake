velko_add_bench(string SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_string.cpp LIBS velko_foundation)
velko_add_peer_bench(string SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_string.cpp)
