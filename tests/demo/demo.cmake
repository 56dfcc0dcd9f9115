# The sample demo: its data tool's output read by the engine's readers.
velko_add_test(demo_data_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_demo_data.cpp
  LIBS velko_scene velko_fixtures velko_orrery_scene ENV SDL_VIDEODRIVER=offscreen)
add_dependencies(demo_data_tests orrery_data)
target_compile_definitions(demo_data_tests PRIVATE VELKO_ORRERY_DATA="$<TARGET_FILE:orrery_data>"
  VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/")
