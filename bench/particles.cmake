velko_add_bench(particles SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_particles.cpp LIBS velko_particles)
velko_add_peer_bench(particles SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_particles.cpp)
