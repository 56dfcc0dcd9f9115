# Scene tests: animation curves, curve streams, cameras and object archives
# (texture items on the headless device).
file(GLOB scene_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
if(scene_tests)
  velko_add_test(scene_tests SOURCES ${scene_tests} LIBS velko_scene velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
  target_compile_definitions(scene_tests PRIVATE VELKO_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests")
endif()
