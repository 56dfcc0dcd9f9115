# Effect files: the scanner with its preprocessor, the grammar and the
# builder's declarations.
velko_add_test(effects_file_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_effect_scanner.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_effect_grammar.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_effect_declarations.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_effect_loading.cpp
  LIBS velko_effects velko_fixtures)

# The builder's techniques, passes, shaders, states and samplers, and the
# override data replayed into later effects.
velko_add_test(effects_builder_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_effect_builder.cpp
  LIBS velko_effects velko_fixtures)
