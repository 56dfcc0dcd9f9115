# System fonts against fontconfig, FreeType and raw OpenGL doing the same work.
velko_add_bench(fonts SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_fonts.cpp LIBS velko_overlays velko_graphics)
pkg_check_modules(BENCH_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(BENCH_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
velko_add_peer_bench(fonts SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_fonts.cpp
  LIBS PkgConfig::BENCH_FREETYPE PkgConfig::BENCH_FONTCONFIG OpenGL::OpenGL OpenGL::EGL)
