# The whole sample demo against LÖVE drawing the same scene (bench/demo_peer/,
# from the data orrery_data writes into demo_peer_data/).
velko_add_bench(demo SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_demo.cpp LIBS velko_foundation velko_orrery_scene)
target_compile_definitions(bench_demo PRIVATE VELKO_PROGRAM="$<TARGET_FILE:velko>"
  VELKO_DEMO_DIR="${CMAKE_BINARY_DIR}/demo" VELKO_DEMO_PEER="${CMAKE_SOURCE_DIR}/bench/demo_peer"
  VELKO_DEMO_PEER_DATA="${CMAKE_BINARY_DIR}/bench/demo_peer_data")
# The demo's font and sound track too: without them the demo logs errors and
# draws the last one on every frame, which is not the demo being measured.
add_dependencies(bench_demo velko velko_demo_data velko_demo_font velko_demo_sound)
if(TARGET velko_demo)
  add_dependencies(bench_demo velko_demo)
endif()
