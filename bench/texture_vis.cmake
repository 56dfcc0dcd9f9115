# The texture visualizer's synchronisation and tile lookup over 1,000 textures
# against the same layout and lookup over a plain vector.
velko_add_bench(texture_vis SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_texture_vis.cpp LIBS velko_overlays)
