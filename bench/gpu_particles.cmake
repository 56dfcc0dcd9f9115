# GPU billboard particle steps against the same passes issued on the
# Direct3D 10 device directly, and their draws against raw OpenGL 4.5 with a
# GLSL geometry stage.
velko_add_bench(gpu_particles SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_gpu_particles.cpp LIBS velko_particles)
