# The Direct3D 10 sampler, the reflection mapping, input layouts, stream
# output, the shared constant buffers, the pass and the effect builder, on the layer's windowless device.
velko_add_test(effects_d3d10_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_sampler.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_reflection.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_constant_buffers.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_pass.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_effect_builder.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_effect_end_to_end.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_effect_user_files.cpp
  LIBS velko_effects velko_fixtures
  ENV SDL_VIDEODRIVER=offscreen)
