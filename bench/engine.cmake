velko_add_bench(engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_engine.cpp LIBS velko_engine)
