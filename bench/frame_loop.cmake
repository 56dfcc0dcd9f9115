# The engine's frame loop with a frame function that does nothing, against a
# bare SDL window with a GL context that only polls events and swaps.
velko_add_bench(frame_loop SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_frame_loop.cpp LIBS velko_engine)
find_package(SDL2 REQUIRED)
velko_add_peer_bench(frame_loop SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_frame_loop.cpp LIBS SDL2::SDL2)
