# Scene tests: animation curves, curve streams, cameras, scene objects and
# the object manager, lights and object archives; the draw-tracking, camera
# app-update and texture-item cases run on the layer's windowless device.
file(GLOB scene_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
# Drawing tests run on the layer's windowless device, in a binary of their own.
set(scene_draw_sources ${CMAKE_CURRENT_LIST_DIR}/test_debug_shapes.cpp ${CMAKE_CURRENT_LIST_DIR}/test_quad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_sub_chunks.cpp)
list(REMOVE_ITEM scene_tests ${scene_draw_sources} ${CMAKE_CURRENT_LIST_DIR}/test_debug_shape_exit.cpp)
if(scene_tests)
  velko_add_test(scene_tests SOURCES ${scene_tests} LIBS velko_scene velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
  # A light set and an object archive written by scripts of their own,
  # outside the project's code. The system's own interpreter, which
  # scripts/setup installs, first.
  find_program(VELKO_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(VELKO_PYTHON3 NAMES python3 REQUIRED)
  target_compile_definitions(scene_tests PRIVATE VELKO_PYTHON3="${VELKO_PYTHON3}"
    VELKO_LIGHT_SET_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/write_light_set.py"
    VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/"
    VELKO_SCENE_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data/"
    VELKO_OBJECT_ARCHIVE_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/make_object_archive.py")
endif()

# The debug box and sphere, the bounding-volume visualizer and the screen
# quad, drawn with the sample demo's effects (demo/Effects/).
velko_add_test(scene_draw_tests SOURCES ${scene_draw_sources} LIBS velko_engine velko_fixtures
  ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(scene_draw_tests PRIVATE VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/")

# A debug box that is never destroyed, in a process of its own: the process
# ends after the managers' shut-down without running anything of the box.
velko_add_test(scene_debug_exit_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_debug_shape_exit.cpp
  LIBS velko_engine velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(scene_debug_exit_tests PRIVATE VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/")
