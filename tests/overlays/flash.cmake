# The movie kit's files and the engine's file-open callback (archives from
# Python's zipfile and the fixture builder), and the movie textures on the
# GPU resource doubles and on the layer's windowless device.
find_program(VELKO_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(VELKO_PYTHON3 NAMES python3 REQUIRED)
velko_add_test(overlays_flash_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_flash_file.cpp ${CMAKE_CURRENT_LIST_DIR}/test_flash_texture.cpp
  LIBS velko_overlays velko_graphics velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(overlays_flash_tests PRIVATE VELKO_PYTHON3="${VELKO_PYTHON3}")
# Movies as the engine drives them: key and mouse events, the Lua callbacks
# and the Flash package in the engine's Lua state, on the windowless device.
velko_add_test(overlays_flash_movie_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_flash_movie.cpp
  LIBS velko_engine velko_overlays velko_graphics velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(overlays_flash_movie_tests PRIVATE VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/"
  VELKO_GFX_MOVIES="${CMAKE_SOURCE_DIR}/tests/platform/movies/" VELKO_PYTHON3="${VELKO_PYTHON3}")
