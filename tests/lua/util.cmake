# The util and handles packages, opened in the engine's order after the math
# package whose value types they take, with a small helper package (an owner
# of shared buffers, counted effects and curves, a PNG reader).
add_library(velko_util_test_package STATIC ${CMAKE_CURRENT_LIST_DIR}/UtilTestTypes.cpp)
target_link_libraries(velko_util_test_package PUBLIC velko_effects)
velko_tolua_package(velko_util_test_package PKG ${CMAKE_CURRENT_LIST_DIR}/UtilTest.pkg
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/UtilTestTypes.h)

velko_add_lua_test(util SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_util.lua
  PACKAGES VeMath VeUtil VeHandles UtilTest LIBS velko_util_test_package velko_scene)
velko_add_lua_test(handles SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_handles.lua
  PACKAGES VeMath VeUtil VeHandles UtilTest LIBS velko_util_test_package velko_scene)
