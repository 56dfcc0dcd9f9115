# The debug overlay against a plain Lua formatter making the same font calls,
# and the launch screen, on the sample demo's run directory.
velko_add_bench(framework_overlay SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_framework_overlay.cpp
  LIBS velko_framework velko_engine)
target_compile_definitions(bench_framework_overlay PRIVATE VELKO_DEMO_DIR="${CMAKE_BINARY_DIR}/demo")
add_dependencies(bench_framework_overlay velko_demo velko_demo_data velko_demo_font velko_demo_sound)
