# Shader cache hits against plain stdio reads, and the digest's strip pass
# against hashing the raw text.
velko_add_bench(shader_cache SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_shader_cache.cpp LIBS velko_effects)
