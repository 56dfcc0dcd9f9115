# The audio package's clip calls from Lua against a plain C function, and the
# demo's sound track loaded through it against libsndfile reading it.
pkg_check_modules(BENCH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
velko_add_bench(audio_binding SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_audio_binding.cpp
  LIBS velko_overlays velko_platform_fmod velko_fixtures PkgConfig::BENCH_SNDFILE)
target_compile_definitions(bench_audio_binding PRIVATE VELKO_DEMO_SOUND="${CMAKE_BINARY_DIR}/demo/Sound/Orrery.ogg")
# tools/ defines the target later; dependencies are resolved at the end.
add_dependencies(bench_audio_binding velko_demo_sound)
