# Draw submission through the Direct3D 10 layer against the same GL calls made directly.
velko_add_bench(d3d10_pipeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_d3d10_pipeline.cpp LIBS velko_platform_d3d10)
target_include_directories(bench_d3d10_pipeline PRIVATE ${CMAKE_SOURCE_DIR}/platform/d3d10/src ${CMAKE_SOURCE_DIR}/platform/d3d10/shader)
