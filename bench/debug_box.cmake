# A shaded debug box drawn 1,000 times against the same draws in raw OpenGL 4.5.
velko_add_bench(debug_box SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_debug_box.cpp LIBS velko_scene)
target_include_directories(bench_debug_box PRIVATE ${CMAKE_SOURCE_DIR}/platform/d3d10/src)
target_compile_definitions(bench_debug_box PRIVATE VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/")
