# The audio package's clip calls from Lua against a plain C function.
velko_add_bench(audio_binding SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_audio_binding.cpp
  LIBS velko_overlays velko_platform_fmod velko_fixtures)
