velko_add_bench(curve SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_curve.cpp LIBS velko_scene)
