# HLSL compile against creating a shader from cached byte code.
velko_add_bench(d3d10_shader SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_d3d10_shader.cpp LIBS velko_platform_d3d10)
target_include_directories(bench_d3d10_shader PRIVATE ${CMAKE_SOURCE_DIR}/platform/d3d10/shader)
