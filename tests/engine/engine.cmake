# Engine core tests: the script manager and the Lua dialect, the engine object
# in process.
file(GLOB engine_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
velko_add_test(engine_tests SOURCES ${engine_tests} LIBS velko_engine velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
target_sources(engine_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stub_core_package.cpp)

# The engine program with the tests' core package, and the tests that run it
# and velko, one process per case.
add_executable(velko_test_program ${CMAKE_CURRENT_LIST_DIR}/program/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stub_core_package.cpp)
target_link_libraries(velko_test_program PRIVATE velko_engine)
velko_add_test(engine_program_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/program/test_program.cpp
  LIBS velko_foundation velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(engine_program_tests PRIVATE VELKO_PROGRAM="$<TARGET_FILE:velko>"
  VELKO_FONT_EFFECT="${CMAKE_SOURCE_DIR}/demo/Effects/Global/gCustomFont.vefx"
  VELKO_TEXTURE_VIS_EFFECT="${CMAKE_SOURCE_DIR}/demo/Effects/Global/gTextureVis.vefx"
  VELKO_TEST_PROGRAM="$<TARGET_FILE:velko_test_program>")
add_dependencies(engine_program_tests velko velko_test_program)
