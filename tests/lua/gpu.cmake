# The GPU and render packages, opened in the engine's order (math, render,
# GPU, util, handles), on the layer's windowless device, with a small helper
# package (the device, the log).
add_library(velko_gpu_test_package STATIC ${CMAKE_CURRENT_LIST_DIR}/GPUTestTypes.cpp)
target_link_libraries(velko_gpu_test_package PUBLIC velko_graphics)
velko_tolua_package(velko_gpu_test_package PKG ${CMAKE_CURRENT_LIST_DIR}/GPUTest.pkg
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/GPUTestTypes.h)

velko_add_lua_test(gpu SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_gpu.lua
  PACKAGES VeMath VeGPUResources VeUtil VeHandles GPUTest LIBS velko_gpu_test_package velko_scene
  ENV SDL_VIDEODRIVER=offscreen)
velko_add_lua_test(render SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_render.lua
  PACKAGES VeMath VeRender VeGPUResources VeUtil VeHandles GPUTest LIBS velko_gpu_test_package velko_scene
  ENV SDL_VIDEODRIVER=offscreen)
# Every bound function of the six engine packages with random arguments. The
# util package opens before the GPU package here, the other order from the
# engine's: a class the GPU package only names keeps util's collector.
velko_add_lua_test(binding_random SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_binding_random.lua
  PACKAGES VeMath VeUtil VeRender VeGPUResources VeHandles VeWindow GPUTest WindowTest
  LIBS velko_gpu_test_package velko_window_test_package velko_scene
  ENV SDL_VIDEODRIVER=offscreen)
# The effects package, opened in the engine's order (math, window, effects,
# render, GPU, util, handles), with effect files kept beside the test.
velko_add_lua_test(effects SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_effects.lua
  PACKAGES VeMath VeWindow VeEffects VeRender VeGPUResources VeUtil VeHandles GPUTest
  LIBS velko_gpu_test_package velko_effects velko_scene
  ENV SDL_VIDEODRIVER=offscreen)
