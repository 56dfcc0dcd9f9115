# The Direct3D 10 device module and window manager over the layer's call log
# and forced results, headless (SDL's offscreen driver).
velko_add_test(graphics_d3d10_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_window_manager.cpp
  LIBS velko_graphics ENV SDL_VIDEODRIVER=offscreen)

# The window manager with its device on a real X server (Xvfb), in its own
# process so that nothing has touched the display before it; skips itself
# without the tools.
find_package(X11 REQUIRED)
velko_add_test(graphics_d3d10_x11_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_x11.cpp
  LIBS velko_graphics velko_fixtures X11::X11 ENV LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/x11_lsan.supp)
