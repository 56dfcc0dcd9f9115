# The movie kit's files and the engine's file-open callback (archives from
# Python's zipfile and the fixture builder), and the movie textures on the
# GPU resource doubles and on the layer's windowless device.
find_program(VELKO_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(VELKO_PYTHON3 NAMES python3 REQUIRED)
velko_add_test(overlays_flash_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_flash_file.cpp ${CMAKE_CURRENT_LIST_DIR}/test_flash_texture.cpp
  LIBS velko_overlays velko_graphics velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(overlays_flash_tests PRIVATE VELKO_PYTHON3="${VELKO_PYTHON3}")
