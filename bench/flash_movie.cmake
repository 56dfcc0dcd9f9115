# Movies driven by scripts and by key events: CallFunction from Lua against a
# plain C function calling into a second state, KeyPressed against the kit's
# HandleEvent of the translated event.
velko_add_bench(flash_movie SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_flash_movie.cpp LIBS velko_engine velko_overlays)
target_compile_definitions(bench_flash_movie PRIVATE VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/"
  VELKO_GFX_MOVIES="${CMAKE_SOURCE_DIR}/tests/platform/movies/")
