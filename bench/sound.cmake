velko_add_bench(sound SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_sound.cpp
  LIBS velko_overlays velko_platform_fmod velko_fixtures)
pkg_check_modules(BENCH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_link_libraries(bench_sound PRIVATE PkgConfig::BENCH_SNDFILE)
