# Shader code: the preprocessor of code blocks, the shader cache and the
# render-state tables.
velko_add_test(effects_shader_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shader_preprocessor.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_shader_cache.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_render_state_table.cpp
  LIBS velko_effects velko_fixtures)
