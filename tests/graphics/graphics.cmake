# Graphics device layer: window manager, input events, the window and its loop
# (headless, on SDL's offscreen driver).
file(GLOB graphics_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_window_*.cpp)
list(FILTER graphics_tests EXCLUDE REGEX "test_window_x11")
velko_add_test(graphics_tests SOURCES ${graphics_tests} LIBS velko_graphics velko_fixtures ENV SDL_VIDEODRIVER=offscreen)

# The window under a real X server (Xvfb), driven with xdotool; skips itself when
# the tools are missing.
velko_add_test(graphics_x11_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_window_x11.cpp
  LIBS velko_graphics velko_fixtures ENV LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/x11_lsan.supp)
