# The binding tool chain's own test: a small package built into a library of
# its own, and its Lua script run by the test host.
add_library(velko_tolua_test_package STATIC ${CMAKE_CURRENT_LIST_DIR}/ToluaTestTypes.cpp)
target_link_libraries(velko_tolua_test_package PUBLIC velko_foundation)
velko_tolua_package(velko_tolua_test_package PKG ${CMAKE_CURRENT_LIST_DIR}/ToluaTest.pkg)
velko_add_lua_test(tolua SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_tolua.lua
  PACKAGES ToluaTest LIBS velko_tolua_test_package)

velko_add_lua_test(math SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_math.lua
  PACKAGES VeMath LIBS velko_foundation)

# Calls by hand of what a script can reach in the run time (events,
# collectors, the tolua module), on values kept inline and on heap objects.
velko_add_lua_test(binding_safety SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_binding_safety.lua
  PACKAGES VeMath VeUtil ToluaTest LIBS velko_tolua_test_package)

# The hook file's rewrites fail the generation when the generator's output
# changes under them.
add_test(NAME tolua_hook_rewrites
  COMMAND ${CMAKE_COMMAND} -DTOLUA=${VELKO_TOLUA_EXECUTABLE} -DHOOK=${VELKO_TOLUA_HOOK}
          -DCHECK=${CMAKE_CURRENT_LIST_DIR}/hook/ChangedOutput.lua -DPKG=${CMAKE_CURRENT_LIST_DIR}/ToluaTest.pkg
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/tolua_hook -P ${CMAKE_CURRENT_LIST_DIR}/hook/check_rewrites.cmake)
