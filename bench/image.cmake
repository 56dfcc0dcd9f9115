velko_add_bench(image SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_image.cpp LIBS velko_foundation)
