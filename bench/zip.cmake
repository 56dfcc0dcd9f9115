velko_add_bench(zip SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_zip.cpp LIBS velko_foundation velko_fixtures)
