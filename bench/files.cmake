# Hash map, MD5 and log throughput against the standard library and OpenSSL.
find_package(OpenSSL REQUIRED)
velko_add_bench(files SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_files.cpp
  LIBS velko_foundation OpenSSL::Crypto)
velko_add_peer_bench(files SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_files.cpp LIBS OpenSSL::Crypto)
