velko_add_bench(camera SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_camera.cpp LIBS velko_scene)
