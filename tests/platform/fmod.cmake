# The sound-system layer on its silent output with the manual clock, and the
# mixer called directly.
velko_add_test(platform_fmod_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fmod.cpp
  LIBS velko_platform_fmod velko_fixtures)

# The SDL output path, with SDL's dummy driver (a callback without a device).
velko_add_test(platform_fmod_device_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fmod_device.cpp
  LIBS velko_platform_fmod velko_fixtures
  ENV SDL_AUDIODRIVER=dummy)
