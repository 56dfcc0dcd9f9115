velko_add_bench(animset SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_animset.cpp LIBS velko_scene velko_fixtures)
