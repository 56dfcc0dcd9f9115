# One frame's Velko.DrawObjects over 300 animated models and 8 lights with
# draws blocked, against a plain Lua loop making the same engine calls.
velko_add_bench(framework_scene SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_framework_scene.cpp
  LIBS velko_framework velko_fixtures)
target_compile_definitions(bench_framework_scene PRIVATE VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/")
