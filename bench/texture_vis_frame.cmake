# One texture-visualizer frame of 64 textures against raw OpenGL 4.5 on the
# layer's context drawing the same lines and quads.
velko_add_bench(texture_vis_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_texture_vis_frame.cpp
  LIBS velko_overlays velko_graphics)
target_compile_definitions(bench_texture_vis_frame PRIVATE VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/")
