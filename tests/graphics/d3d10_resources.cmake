# The Direct3D 10 resource manager, buffers, texture readback and copies,
# queries, counters and predicates, on the layer's windowless device and
# on the headless swap chain of the window manager.
file(GLOB d3d10_res_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_res_*.cpp)
velko_add_test(graphics_d3d10_resources_tests SOURCES ${d3d10_res_tests} LIBS velko_graphics
  ENV SDL_VIDEODRIVER=offscreen)
