velko_add_bench(lights SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_lights.cpp LIBS velko_scene)
