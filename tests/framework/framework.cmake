# Script framework tests: the core package in the Lua test host, opened after
# the engine's other packages in the engine's order on the layer's windowless
# device (with a helper package), and C++ tests of the chunk runner, the
# object-light tables, the profiler on the engine's state and the engine with
# the core package.
add_library(velko_core_test_package STATIC ${CMAKE_CURRENT_LIST_DIR}/CoreTestTypes.cpp)
target_link_libraries(velko_core_test_package PUBLIC velko_framework velko_platform_d3d10 velko_fixtures)
target_compile_definitions(velko_core_test_package PRIVATE
  VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/")
velko_tolua_package(velko_core_test_package PKG ${CMAKE_CURRENT_LIST_DIR}/CoreTest.pkg
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/CoreTestTypes.h)
velko_add_lua_test(core SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_core.lua
  PACKAGES VeMath VeWindow VeEffects VeRender VeGPUResources VeObjects VeUtil VeHandles VeAudio VeCore GPUTest CoreTest
  LIBS velko_core_test_package velko_gpu_test_package velko_framework
  ENV SDL_VIDEODRIVER=offscreen)

# The chunk runner's package: three chunks, kept as written.
add_library(velko_chunk_test_package STATIC)
target_link_libraries(velko_chunk_test_package PUBLIC velko_foundation)
velko_tolua_package(velko_chunk_test_package PKG ${CMAKE_CURRENT_LIST_DIR}/ChunkTest.pkg FLAGS -C)

file(GLOB framework_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
velko_add_test(framework_tests SOURCES ${framework_tests} ${CMAKE_SOURCE_DIR}/tests/engine/stub_core_package.cpp
  LIBS velko_framework velko_chunk_test_package velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(framework_tests PRIVATE VELKO_DEMO_DIR="${CMAKE_BINARY_DIR}/demo")
add_dependencies(framework_tests velko_demo velko_demo_data velko_demo_font velko_demo_sound)

# The framework's chunks, run by the core package at open, against recording
# doubles of the managers.
velko_add_lua_test(framework SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_framework.lua
  PACKAGES VeMath VeWindow VeEffects VeRender VeGPUResources VeObjects VeUtil VeHandles VeParticles VeAudio VeCore GPUTest
  LIBS velko_gpu_test_package velko_framework
  ENV SDL_VIDEODRIVER=offscreen)

# The framework's scene chunks over the real scene packages: cameras and
# fly-paths, the object list, selection and the rendering strategy, lights,
# cube maps, the demo length and the frame-rate counter.
velko_add_lua_test(framework_scene SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_framework_scene.lua
  PACKAGES VeMath VeWindow VeEffects VeRender VeGPUResources VeObjects VeUtil VeHandles VeParticles VeAudio VeCore
           GPUTest
           CoreTest ObjectsTest ParticlesTest
  LIBS velko_core_test_package velko_objects_test_package velko_particles_test_package velko_gpu_test_package
       velko_framework
  ENV SDL_VIDEODRIVER=offscreen)

# The framework's input and its free-flight and arc-ball cameras, with
# recording doubles of the managers the key actions call.
velko_add_lua_test(framework_input SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_framework_input.lua
  PACKAGES VeMath VeWindow VeEffects VeRender VeGPUResources VeObjects VeUtil VeHandles VeCore
  LIBS velko_framework
  ENV SDL_VIDEODRIVER=offscreen)

# velko with the framework, one process per case, and the sample demo as the
# build copies it.
velko_add_test(framework_program_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/program/test_velko_program.cpp
  LIBS velko_scene velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(framework_program_tests PRIVATE VELKO_PROGRAM="$<TARGET_FILE:velko>"
  VELKO_DEMO_DIR="${CMAKE_BINARY_DIR}/demo" VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects")
add_dependencies(framework_program_tests velko velko_demo velko_demo_font)

# The framework's resource creation for draw scripts, in the same host,
# against the real GPU resource manager.
add_test(NAME lua_framework_resources COMMAND lua_framework ${CMAKE_CURRENT_LIST_DIR}/test_resources.lua)
set_tests_properties(lua_framework_resources PROPERTIES ENVIRONMENT "VELKO_LOG_VIEWER=;SDL_VIDEODRIVER=offscreen")

# velko under a private X server, driven by xdotool: a movie overlay, and
# the sample demo's launch screen.
velko_add_test(framework_movie_program_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/program/test_movie_program.cpp
  LIBS velko_foundation velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(framework_movie_program_tests PRIVATE VELKO_PROGRAM="$<TARGET_FILE:velko>"
  VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects" VELKO_GFX_MOVIES="${CMAKE_SOURCE_DIR}/tests/platform/movies/"
  VELKO_DEMO_DIR="${CMAKE_BINARY_DIR}/demo")
add_dependencies(framework_movie_program_tests velko velko_demo velko_demo_data velko_demo_font velko_demo_sound)

# The debug overlay's statistics texts on stats doubles.
add_test(NAME lua_framework_debug_texts COMMAND lua_framework ${CMAKE_CURRENT_LIST_DIR}/test_debug_texts.lua)
set_tests_properties(lua_framework_debug_texts PROPERTIES ENVIRONMENT "VELKO_LOG_VIEWER=;SDL_VIDEODRIVER=offscreen")

# The debug overlay and the launch screen with recording fonts.
add_test(NAME lua_framework_overlay_launch COMMAND lua_framework ${CMAKE_CURRENT_LIST_DIR}/test_overlay_launch.lua)
set_tests_properties(lua_framework_overlay_launch PROPERTIES ENVIRONMENT "VELKO_LOG_VIEWER=;SDL_VIDEODRIVER=offscreen")

# The artist user interface and the loading screen with a movie double.
add_test(NAME lua_framework_ui COMMAND lua_framework ${CMAKE_CURRENT_LIST_DIR}/test_framework_ui.lua)
set_tests_properties(lua_framework_ui PROPERTIES ENVIRONMENT "VELKO_LOG_VIEWER=;SDL_VIDEODRIVER=offscreen")

# The benchmark chunk, writing its CSV files in a directory of its own.
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/benchmark_test_run)
add_test(NAME lua_framework_benchmark COMMAND lua_framework ${CMAKE_CURRENT_LIST_DIR}/test_benchmark.lua
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/benchmark_test_run)
set_tests_properties(lua_framework_benchmark PROPERTIES ENVIRONMENT "VELKO_LOG_VIEWER=;SDL_VIDEODRIVER=offscreen")

# velko with the texture visualizer over the demo's effects and font:
# headless, then under a private X server driven by xdotool.
velko_add_test(framework_texture_vis_program_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/program/test_texture_vis_program.cpp
  LIBS velko_foundation velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(framework_texture_vis_program_tests PRIVATE VELKO_PROGRAM="$<TARGET_FILE:velko>"
  VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects" VELKO_DEMO_FONT="${CMAKE_BINARY_DIR}/demo/defaultfont.vef2")
add_dependencies(framework_texture_vis_program_tests velko velko_demo_font)

# The demo's loading screen and artist interface movies with the real movie
# kit, driven by the framework on the engine's Lua state and the windowless
# device.
velko_add_test(framework_ui_movie_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/movies/test_ui_movies.cpp
  LIBS velko_framework velko_engine velko_overlays velko_fixtures ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(framework_ui_movie_tests PRIVATE VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/"
  VELKO_DEMO_UI="${CMAKE_SOURCE_DIR}/demo/UI/")
