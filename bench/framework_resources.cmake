# Draw-script resource creation: a reloaded script's reuse of a named render
# target, and fresh targets, against the GPU package called directly.
velko_add_bench(framework_resources SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_framework_resources.cpp
  LIBS velko_framework velko_gpu_test_package)
