velko_add_test(platform_d3d10_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_textures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_dds.cpp
  LIBS velko_platform_d3d10)
