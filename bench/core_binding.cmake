velko_add_bench(core_binding SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_core_binding.cpp LIBS velko_framework)
