velko_add_bench(objects SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_objects.cpp LIBS velko_scene)
