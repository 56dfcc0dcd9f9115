# The allocator tests run in a process of their own: they read the global
# byte counters. The out-of-memory cases need malloc to return null under ASan.
velko_add_test(foundation_memory_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_memory.cpp
  LIBS velko_foundation ENV ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0)
