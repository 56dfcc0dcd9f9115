# Morph-target accumulation of 32 targets against the same draw in raw OpenGL 4.5.
velko_add_bench(morph SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_morph.cpp LIBS velko_scene)
target_include_directories(bench_morph PRIVATE ${CMAKE_SOURCE_DIR}/platform/d3d10/src)
target_compile_definitions(bench_morph PRIVATE VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/")
