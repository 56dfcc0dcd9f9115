# Scene tests: animation curves, curve streams, cameras, scene objects and
# the object manager, and object archives; the draw-tracking, camera
# app-update and texture-item cases run on the layer's windowless device.
file(GLOB scene_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
if(scene_tests)
  velko_add_test(scene_tests SOURCES ${scene_tests} LIBS velko_scene velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
  target_compile_definitions(scene_tests PRIVATE VELKO_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests")
endif()
