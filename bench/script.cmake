velko_add_bench(script SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_script.cpp LIBS velko_engine)
