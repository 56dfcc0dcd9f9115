# The audio manager and sound clips on the sound-system layer's silent output.
velko_add_test(overlays_audio_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_audio.cpp
  LIBS velko_overlays velko_fixtures)

# Fonts on a device of the windowless context, with the demo's font effect.
velko_add_test(overlays_font_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fonts.cpp ${CMAKE_CURRENT_LIST_DIR}/test_custom_font_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_log_displayer.cpp
  LIBS velko_overlays velko_graphics velko_fixtures)
target_compile_definitions(overlays_font_tests PRIVATE VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/")
add_dependencies(overlays_font_tests velko_font_tool)
target_compile_definitions(overlays_font_tests PRIVATE VELKO_FONT_TOOL="$<TARGET_FILE:velko_font_tool>")
