# The movie renderer on the layer's windowless device, drawing with the
# demo's "Global/gUI.vefx" into render targets read back pixel by pixel,
# and the test shape movie played through it from a zip archive.
velko_add_test(overlays_flash_renderer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_flash_renderer.cpp
  LIBS velko_overlays velko_graphics velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
find_program(VELKO_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(VELKO_PYTHON3 NAMES python3 REQUIRED)
target_compile_definitions(overlays_flash_renderer_tests PRIVATE
  VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/" VELKO_PYTHON3="${VELKO_PYTHON3}"
  VELKO_GFX_MOVIES="${CMAKE_SOURCE_DIR}/tests/platform/movies/"
  VELKO_DEMO_UI="${CMAKE_SOURCE_DIR}/demo/UI/")
