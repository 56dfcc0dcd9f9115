# Particle tests: buffer managers (the vertex-buffer pools on the layer's
# windowless Direct3D 10 device), parameters and transforms, builders,
# groups and particle archives.
file(GLOB particle_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
if(particle_tests)
  velko_add_test(particle_tests SOURCES ${particle_tests} LIBS velko_particles velko_fixtures
    ENV SDL_VIDEODRIVER=offscreen)
  # A particle archive written by a script of its own, outside the
  # project's code, with the system's interpreter first.
  find_program(VELKO_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(VELKO_PYTHON3 NAMES python3 REQUIRED)
  target_compile_definitions(particle_tests PRIVATE VELKO_PYTHON3="${VELKO_PYTHON3}"
    VELKO_PARTICLE_ARCHIVE_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/make_particle_archive.py")
endif()
