# CPU billboard particle steps and draws, the draws against raw OpenGL 4.5.
velko_add_bench(cpu_particles SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_cpu_particles.cpp LIBS velko_particles)
target_include_directories(bench_cpu_particles PRIVATE ${CMAKE_SOURCE_DIR}/platform/d3d10/src)
