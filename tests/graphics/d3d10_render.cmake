# Direct3D 10 textures and views, and the render manager, on the layer's
# windowless context.
file(GLOB d3d10_render_tests CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_tex_*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_render_*.cpp)
velko_add_test(graphics_d3d10_render_tests SOURCES ${d3d10_render_tests} LIBS velko_graphics
  ENV SDL_VIDEODRIVER=offscreen)
