# The movie renderer drawing rectangles and glyph batches against the same
# drawing in raw OpenGL 4.5 on the layer's context.
velko_add_bench(flash_renderer SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_flash_renderer.cpp LIBS velko_overlays)
target_include_directories(bench_flash_renderer PRIVATE ${CMAKE_SOURCE_DIR}/platform/d3d10/src)
target_compile_definitions(bench_flash_renderer PRIVATE VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/")
