# Particle groups: frames of a group of CPU systems against the same systems
# in a plain array, and loading a particle archive.
velko_add_bench(particle_groups SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_particle_groups.cpp
  LIBS velko_particles velko_fixtures)
