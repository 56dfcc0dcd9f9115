# The objects package in the Lua test host, opened in the engine's order
# (math, window, effects, render, GPU, objects, util, handles), with the GPU
# tests' helper package (the device, the log) and a small package of
# recording scene objects.
add_library(velko_objects_test_package STATIC ${CMAKE_CURRENT_LIST_DIR}/ObjectsTestTypes.cpp)
target_link_libraries(velko_objects_test_package PUBLIC velko_scene velko_fixtures)
velko_tolua_package(velko_objects_test_package PKG ${CMAKE_CURRENT_LIST_DIR}/ObjectsTest.pkg
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ObjectsTestTypes.h)

velko_add_lua_test(objects SCRIPT ${CMAKE_CURRENT_LIST_DIR}/objects.lua
  PACKAGES VeMath VeWindow VeEffects VeRender VeGPUResources VeObjects VeUtil VeHandles GPUTest ObjectsTest
  LIBS velko_objects_test_package velko_gpu_test_package velko_scene
  ENV SDL_VIDEODRIVER=offscreen)

velko_add_lua_test(animated_models SCRIPT ${CMAKE_CURRENT_LIST_DIR}/animated_models.lua
  PACKAGES VeMath VeWindow VeEffects VeRender VeGPUResources VeObjects VeUtil VeHandles GPUTest ObjectsTest
  LIBS velko_objects_test_package velko_gpu_test_package velko_scene
  ENV SDL_VIDEODRIVER=offscreen)
