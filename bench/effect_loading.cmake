# Loading an effect of six shaders from the shader cache against compiling them.
velko_add_bench(effect_loading SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_effect_loading.cpp LIBS velko_effects)
