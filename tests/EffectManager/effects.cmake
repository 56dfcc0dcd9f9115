# Annotations, parameters, vertex streams, the app-update and binder
# registries and the effect manager's state.
velko_add_test(effects_model_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_annotations.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_parameters.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_streams.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_app_updates.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_effect_manager.cpp
  LIBS velko_effects)

# Texture slots, samplers, techniques, passes and the effect object, against
# the GPU resource doubles of the graphics tests.
velko_add_test(effects_object_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_slots_techniques.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_effect_object.cpp
  LIBS velko_effects)
