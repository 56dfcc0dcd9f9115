# The particles package's calls from Lua against a plain C function.
velko_add_bench(lua_particles SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_lua_particles.cpp LIBS velko_particles)
