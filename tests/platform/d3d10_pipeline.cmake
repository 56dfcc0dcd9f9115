# Pipeline state, draws, stream output, queries and predicates of the Direct3D 10 layer.
file(GLOB d3d10_pipeline_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_d3d10_pipeline_*.cpp)
velko_add_test(platform_d3d10_pipeline_tests SOURCES ${d3d10_pipeline_tests} LIBS velko_platform_d3d10)
