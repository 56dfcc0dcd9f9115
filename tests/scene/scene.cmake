# Scene tests: animation curves, curve streams and cameras.
file(GLOB scene_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
if(scene_tests)
  velko_add_test(scene_tests SOURCES ${scene_tests} LIBS velko_scene velko_fixtures)
endif()
