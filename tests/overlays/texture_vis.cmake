# The texture visualizer's list, layout, sorting, tile lookup and captions,
# on the GPU resource doubles.
velko_add_test(overlays_texture_vis_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_texture_visualizer.cpp
  LIBS velko_overlays velko_graphics)
