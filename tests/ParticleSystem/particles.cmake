# Particle tests: buffer managers (the vertex-buffer pools on the layer's
# windowless Direct3D 10 device), parameters and transforms.
file(GLOB particle_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
if(particle_tests)
  velko_add_test(particle_tests SOURCES ${particle_tests} LIBS velko_particles velko_fixtures
    ENV SDL_VIDEODRIVER=offscreen)
endif()
