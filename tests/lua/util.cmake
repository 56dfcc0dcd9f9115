# The util package, opened after the math package whose value types it takes.
velko_add_lua_test(util SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_util.lua
  PACKAGES VeMath VeUtil LIBS velko_foundation)
