# The movie player's cost of walking its items per display, and of loading a
# movie, against replayed renderer calls and a plain Lua state.
velko_add_bench(movie SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_movie.cpp LIBS velko_platform_gfx velko_lua)
target_include_directories(bench_movie PRIVATE ${CMAKE_SOURCE_DIR}/tests)
