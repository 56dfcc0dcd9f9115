# A frame of the sample demo through the framework and its draw script,
# against the same drawing through the engine's C++ classes.
velko_add_bench(demo_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_demo_frame.cpp LIBS velko_framework velko_engine)
target_compile_definitions(bench_demo_frame PRIVATE VELKO_DEMO_SOURCE="${CMAKE_SOURCE_DIR}/demo"
  VELKO_DEMO_DIR="${CMAKE_BINARY_DIR}/demo")
# The built demo's font and logos, so that start-up logs nothing the log
# displayer would draw during the timing.
add_dependencies(bench_demo_frame velko_demo_data velko_demo_font)
if(TARGET velko_demo)
  add_dependencies(bench_demo_frame velko_demo)
endif()
