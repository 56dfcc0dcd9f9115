velko_add_bench(effects SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_effects.cpp LIBS velko_effects GTest::gtest)
