# The device module's redundant-state filter against direct device calls.
velko_add_bench(d3d10_device SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_d3d10_device.cpp LIBS velko_graphics)
