# Key routing through the responder chain and the bindings, and screenshots
# of the back buffer, on the engine playing the built sample demo, against the
# same work in plain Lua and with raw OpenGL and libpng.
pkg_check_modules(BENCH_INPUT_PNG REQUIRED IMPORTED_TARGET libpng16)
velko_add_bench(framework_input SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_framework_input.cpp
  LIBS velko_framework velko_engine velko_overlays PkgConfig::BENCH_INPUT_PNG)
target_include_directories(bench_framework_input PRIVATE ${CMAKE_SOURCE_DIR}/platform/d3d10/src)
target_compile_definitions(bench_framework_input PRIVATE VELKO_DEMO_DIR="${CMAKE_BINARY_DIR}/demo")
add_dependencies(bench_framework_input velko_demo velko_demo_data velko_demo_font velko_demo_sound)
