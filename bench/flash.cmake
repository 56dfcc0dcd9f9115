# Movie textures made from images and movie files read through the
# engine's file-open callback, against plain loops and plain reads.
velko_add_bench(flash SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_flash.cpp LIBS velko_overlays velko_graphics)
