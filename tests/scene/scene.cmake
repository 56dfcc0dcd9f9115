# Scene tests: animation curves, curve streams, cameras, scene objects and
# the object manager; the draw-tracking and camera app-update cases run on
# the layer's windowless device.
file(GLOB scene_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
if(scene_tests)
  velko_add_test(scene_tests SOURCES ${scene_tests} LIBS velko_scene velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
endif()
