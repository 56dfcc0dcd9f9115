# Texture-atlas font text and the log displayer against raw OpenGL doing the
# same work.
velko_add_bench(custom_font SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_custom_font.cpp
  LIBS velko_overlays velko_graphics velko_fixtures)
target_compile_definitions(bench_custom_font PRIVATE VELKO_DEMO_EFFECTS="${CMAKE_SOURCE_DIR}/demo/Effects/")
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
velko_add_peer_bench(custom_font SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_custom_font.cpp
  LIBS OpenGL::OpenGL OpenGL::EGL)
