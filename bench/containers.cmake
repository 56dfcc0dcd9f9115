velko_add_bench(containers SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_containers.cpp LIBS velko_foundation)
velko_add_peer_bench(containers SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_containers.cpp)
