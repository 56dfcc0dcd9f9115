# The movie-player kit stand-in: its reference counting and matrices.
velko_add_test(platform_gfx_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_gfx_types.cpp LIBS velko_platform_gfx)
