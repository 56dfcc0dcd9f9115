# The audio manager and sound clips on the sound-system layer's silent output.
velko_add_test(overlays_audio_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_audio.cpp
  LIBS velko_overlays velko_fixtures)
