# Scene tests: animation curves, curve streams, cameras, scene objects and
# the object manager, lights; the draw-tracking and camera app-update cases
# run on the layer's windowless device.
file(GLOB scene_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
if(scene_tests)
  velko_add_test(scene_tests SOURCES ${scene_tests} LIBS velko_scene velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
  # A light set written by a script of its own, outside the project's code.
  # The system's own interpreter, which scripts/setup installs, first.
  find_program(VELKO_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(VELKO_PYTHON3 NAMES python3 REQUIRED)
  target_compile_definitions(scene_tests PRIVATE VELKO_PYTHON3="${VELKO_PYTHON3}"
    VELKO_LIGHT_SET_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/write_light_set.py"
    VELKO_SCENE_EFFECTS_DIR="${CMAKE_CURRENT_LIST_DIR}/effects")
endif()
