# The HLSL compiler, reflection and GLSL translation of the Direct3D 10 layer.
file(GLOB d3d10_shader_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_shader_*.cpp)
velko_add_test(platform_d3d10_shader_tests SOURCES ${d3d10_shader_tests} LIBS velko_platform_d3d10)
target_include_directories(platform_d3d10_shader_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/d3d10/shader
  ${CMAKE_SOURCE_DIR}/platform/d3d10/src)
