# The window package: its Lua test on the headless window layer, with a small
# helper package (a recording listener, the window and its input).
add_library(velko_window_test_package STATIC ${CMAKE_CURRENT_LIST_DIR}/WindowTestTypes.cpp)
target_link_libraries(velko_window_test_package PUBLIC velko_graphics)
velko_tolua_package(velko_window_test_package PKG ${CMAKE_CURRENT_LIST_DIR}/WindowTest.pkg
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/WindowTestTypes.h)
velko_add_lua_test(window SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_window.lua
  PACKAGES VeWindow WindowTest LIBS velko_window_test_package velko_graphics
  ENV SDL_VIDEODRIVER=offscreen)
