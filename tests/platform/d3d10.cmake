velko_add_test(platform_d3d10_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_textures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_dds.cpp
  LIBS velko_platform_d3d10)

# Presenting into a window under a private X server (skips itself without Xvfb).
velko_add_test(platform_d3d10_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_window.cpp
  LIBS velko_platform_d3d10
  ENV LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/d3d10_window_lsan.supp)
