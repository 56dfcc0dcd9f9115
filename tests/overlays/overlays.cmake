# The audio manager and sound clips on the sound-system layer's silent output.
velko_add_test(overlays_audio_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_audio.cpp
  LIBS velko_overlays velko_fixtures velko_orrery_scene)
add_dependencies(overlays_audio_tests orrery_sound)
target_compile_definitions(overlays_audio_tests PRIVATE VELKO_ORRERY_SOUND="$<TARGET_FILE:orrery_sound>")

# Fonts on a device of the windowless context, with the demo's font effect.
velko_add_test(overlays_font_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fonts.cpp ${CMAKE_CURRENT_LIST_DIR}/test_custom_font_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_log_displayer.cpp ${CMAKE_CURRENT_LIST_DIR}/test_texture_vis_draw.cpp
  LIBS velko_overlays velko_graphics velko_fixtures)
target_compile_definitions(overlays_font_tests PRIVATE VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/")
add_dependencies(overlays_font_tests velko_font_tool)
target_compile_definitions(overlays_font_tests PRIVATE VELKO_FONT_TOOL="$<TARGET_FILE:velko_font_tool>")

# The audio package in the Lua test host, after the engine's packages before
# it, on the sound stand-in's silent output with its manual clock.
add_library(velko_audio_test_package STATIC ${CMAKE_CURRENT_LIST_DIR}/AudioTestTypes.cpp)
target_link_libraries(velko_audio_test_package PUBLIC velko_overlays velko_fixtures)
velko_tolua_package(velko_audio_test_package PKG ${CMAKE_CURRENT_LIST_DIR}/AudioTest.pkg
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/AudioTestTypes.h)
velko_add_lua_test(audio SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_audio.lua
  PACKAGES VeMath VeWindow VeEffects VeRender VeGPUResources VeObjects VeUtil VeHandles VeParticles VeAudio AudioTest
  LIBS velko_audio_test_package velko_scene)
