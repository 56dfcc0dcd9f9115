# Effect files: scanning against a minimal tokenizer, parsing against scanning.
velko_add_bench(effect_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_effect_files.cpp LIBS velko_effects velko_fixtures)
