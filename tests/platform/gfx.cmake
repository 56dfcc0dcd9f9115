# The movie-player kit stand-in: its reference counting and matrices, and
# the player (loading, sandbox, items, scale modes, time, errors) with the
# test movies beside these tests and the sample demo's interface movies.
velko_add_test(platform_gfx_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_gfx_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_gfx_player.cpp ${CMAKE_CURRENT_LIST_DIR}/test_gfx_view.cpp LIBS velko_platform_gfx velko_lua)
target_compile_definitions(platform_gfx_tests PRIVATE VELKO_GFX_MOVIES="${CMAKE_CURRENT_LIST_DIR}/movies/"
  VELKO_DEMO_UI="${CMAKE_SOURCE_DIR}/demo/UI/")
