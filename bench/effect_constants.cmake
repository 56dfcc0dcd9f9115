# Constant-buffer updates of a Direct3D 10 pass against a hand-written copy.
velko_add_bench(effect_constants SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_effect_constants.cpp LIBS velko_effects)
