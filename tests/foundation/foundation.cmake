# Foundation tests. Each file tests/foundation/test_*.cpp joins the main binary,
# except the allocator tests, which need a process of their own.
file(GLOB foundation_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
list(FILTER foundation_tests EXCLUDE REGEX "test_memory")
if(foundation_tests)
  velko_add_test(foundation_tests SOURCES ${foundation_tests} LIBS velko_foundation velko_fixtures)
endif()
