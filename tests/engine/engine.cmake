# Engine core tests: the script manager and the Lua dialect.
file(GLOB engine_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
velko_add_test(engine_tests SOURCES ${engine_tests} LIBS velko_engine velko_fixtures)
