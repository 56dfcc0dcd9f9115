velko_add_bench(modeldesc SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_modeldesc.cpp LIBS velko_scene velko_fixtures)
velko_add_peer_bench(modeldesc SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_modeldesc.cpp)
