velko_add_bench(particle_sim SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_particle_sim.cpp LIBS velko_particles)
velko_add_peer_bench(particle_sim SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_particle_sim.cpp)
