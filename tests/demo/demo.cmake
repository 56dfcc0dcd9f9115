# The sample demo: its data tool's output read by the engine's readers.
velko_add_test(demo_data_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_demo_data.cpp
  LIBS velko_engine velko_scene velko_fixtures velko_orrery_scene ENV SDL_VIDEODRIVER=offscreen)
add_dependencies(demo_data_tests orrery_data)
target_compile_definitions(demo_data_tests PRIVATE VELKO_ORRERY_DATA="$<TARGET_FILE:orrery_data>"
  VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/")

# The frame checker: reads a run directory's frames and log.
pkg_check_modules(DEMO_PNG REQUIRED IMPORTED_TARGET libpng16)
add_executable(orrery_frame_checker ${CMAKE_CURRENT_LIST_DIR}/FrameChecker.cpp)
target_link_libraries(orrery_frame_checker PRIVATE velko_scene velko_orrery_scene PkgConfig::DEMO_PNG)

# velko plays the demo once; the frame checker passes its frames.
velko_add_test(demo_end_to_end_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_demo_end_to_end.cpp
  LIBS velko_foundation ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(demo_end_to_end_tests PRIVATE VELKO_PROGRAM="$<TARGET_FILE:velko>"
  VELKO_FRAME_CHECKER="$<TARGET_FILE:orrery_frame_checker>" VELKO_DEMO_DIR="${CMAKE_BINARY_DIR}/demo"
  VELKO_SCRIPTS_RUN="${CMAKE_SOURCE_DIR}/scripts/run")
add_dependencies(demo_end_to_end_tests velko velko_demo velko_demo_data velko_demo_font velko_demo_sound
  orrery_frame_checker)

# velko plays the demo with its sound track; a probe draw script prints the
# track's state every frame.
velko_add_test(demo_sound_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_demo_sound.cpp
  LIBS velko_foundation ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(demo_sound_tests PRIVATE VELKO_PROGRAM="$<TARGET_FILE:velko>"
  VELKO_DEMO_DIR="${CMAKE_BINARY_DIR}/demo")
add_dependencies(demo_sound_tests velko velko_demo velko_demo_data velko_demo_font velko_demo_sound)

# velko plays the demo with and without its particle record; the frames
# differ near the sun.
velko_add_test(demo_particle_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_demo_particles.cpp
  LIBS velko_foundation PkgConfig::DEMO_PNG ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(demo_particle_tests PRIVATE VELKO_PROGRAM="$<TARGET_FILE:velko>"
  VELKO_DEMO_DIR="${CMAKE_BINARY_DIR}/demo")
add_dependencies(demo_particle_tests velko velko_demo velko_demo_data velko_demo_font velko_demo_sound)

# The demo's artist interface under a private X server, driven by xdotool.
velko_add_test(demo_artist_ui_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_demo_artist_ui.cpp
  LIBS velko_foundation velko_fixtures PkgConfig::DEMO_PNG ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(demo_artist_ui_tests PRIVATE VELKO_PROGRAM="$<TARGET_FILE:velko>"
  VELKO_DEMO_DIR="${CMAKE_BINARY_DIR}/demo")
add_dependencies(demo_artist_ui_tests velko velko_demo velko_demo_data velko_demo_font velko_demo_sound)

# The demo's default keys under a private X server, pressed with xdotool; a
# probe in the draw script prints the state they change.
velko_add_test(demo_keys_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_demo_keys.cpp
  LIBS velko_foundation velko_fixtures PkgConfig::DEMO_PNG ENV SDL_VIDEODRIVER=offscreen)
target_compile_definitions(demo_keys_tests PRIVATE VELKO_PROGRAM="$<TARGET_FILE:velko>"
  VELKO_DEMO_DIR="${CMAKE_BINARY_DIR}/demo")
add_dependencies(demo_keys_tests velko velko_demo velko_demo_data velko_demo_font velko_demo_sound)
