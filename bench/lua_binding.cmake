velko_add_bench(lua_binding SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_lua_binding.cpp LIBS velko_foundation)
