# Input events through the window layer's queue to a listener, headless.
velko_add_bench(window SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_window.cpp LIBS velko_graphics)
