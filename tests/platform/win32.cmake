# The Windows stand-in's window layer, on SDL's offscreen driver.
file(GLOB win32_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_win32_*.cpp)
velko_add_test(platform_win32_tests SOURCES ${win32_tests} LIBS velko_platform_win32 ENV SDL_VIDEODRIVER=offscreen)
