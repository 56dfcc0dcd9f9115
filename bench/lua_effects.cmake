# SetFloat on an effect parameter from Lua against a plain C function.
velko_add_bench(lua_effects SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_lua_effects.cpp LIBS velko_effects)
