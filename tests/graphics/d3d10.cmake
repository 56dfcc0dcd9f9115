# The Direct3D 10 device module and window manager over the layer's call log
# and forced results, headless (SDL's offscreen driver).
velko_add_test(graphics_d3d10_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_window_manager.cpp
  LIBS velko_graphics ENV SDL_VIDEODRIVER=offscreen)
