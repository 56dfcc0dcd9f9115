velko_add_bench(render SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_render.cpp LIBS velko_graphics)
