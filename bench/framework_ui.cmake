# The artist interface's slider commands and the loading screen's pictures on
# the engine playing the built sample demo, against the same work from C++.
velko_add_bench(framework_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_framework_ui.cpp
  LIBS velko_framework velko_engine velko_overlays)
target_compile_definitions(bench_framework_ui PRIVATE VELKO_DEMO_DIR="${CMAKE_BINARY_DIR}/demo")
foreach(t velko_demo velko_demo_data velko_demo_font)
  if(TARGET ${t})
    add_dependencies(bench_framework_ui ${t})
  endif()
endforeach()
