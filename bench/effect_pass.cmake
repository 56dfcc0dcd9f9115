# Apply of two Direct3D 10 passes in turn against the raw GL calls that set the same state.
velko_add_bench(effect_pass SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_effect_pass.cpp LIBS velko_effects)
target_include_directories(bench_effect_pass PRIVATE ${CMAKE_SOURCE_DIR}/platform/d3d10/src ${CMAKE_SOURCE_DIR}/platform/d3d10/shader)
