# Stream-output skinning of a 10,000-vertex chunk with 30 bones against the
# same transform feedback in raw OpenGL 4.5.
velko_add_bench(so_skinning SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_so_skinning.cpp LIBS velko_scene velko_fixtures)
target_include_directories(bench_so_skinning PRIVATE ${CMAKE_SOURCE_DIR}/platform/d3d10/src)
