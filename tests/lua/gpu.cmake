# The GPU and render packages, opened in the engine's order (math, render,
# GPU, util, handles), on the layer's windowless device, with a small helper
# package (the device, the log).
add_library(velko_gpu_test_package STATIC ${CMAKE_CURRENT_LIST_DIR}/GPUTestTypes.cpp)
target_link_libraries(velko_gpu_test_package PUBLIC velko_graphics)
velko_tolua_package(velko_gpu_test_package PKG ${CMAKE_CURRENT_LIST_DIR}/GPUTest.pkg
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/GPUTestTypes.h)

velko_add_lua_test(gpu SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_gpu.lua
  PACKAGES VeMath VeGPUResources VeUtil VeHandles GPUTest LIBS velko_gpu_test_package velko_graphics
  ENV SDL_VIDEODRIVER=offscreen)
