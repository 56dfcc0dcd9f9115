# The particles package in the Lua test host, opened after the engine's
# packages before it, with the GPU tests' helper package (the device) and a
# small package that writes a particle archive.
add_library(velko_particles_test_package STATIC ${CMAKE_CURRENT_LIST_DIR}/ParticlesTestTypes.cpp)
target_link_libraries(velko_particles_test_package PUBLIC velko_particles velko_fixtures)
velko_tolua_package(velko_particles_test_package PKG ${CMAKE_CURRENT_LIST_DIR}/ParticlesTest.pkg
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ParticlesTestTypes.h)

velko_add_lua_test(particles SCRIPT ${CMAKE_CURRENT_LIST_DIR}/particles.lua
  PACKAGES VeMath VeWindow VeEffects VeRender VeGPUResources VeObjects VeUtil VeHandles VeParticles GPUTest
           ParticlesTest
  LIBS velko_particles_test_package velko_gpu_test_package velko_scene
  ENV SDL_VIDEODRIVER=offscreen)
