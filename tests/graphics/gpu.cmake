# GPU resources, views, format sizes, the resource manager, buffers and textures,
# against a resource manager with fake backends.
file(GLOB gpu_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_gpu_*.cpp)
velko_add_test(graphics_gpu_tests SOURCES ${gpu_tests} LIBS velko_graphics)
