# The zip reader comes through velko_scene's foundation link; the peers link
# minizip and zlib alone.
velko_add_bench(animset SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_animset.cpp LIBS velko_scene)
pkg_check_modules(ANIMSET_PEER_ZIP REQUIRED IMPORTED_TARGET minizip zlib)
velko_add_peer_bench(animset SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_animset.cpp LIBS PkgConfig::ANIMSET_PEER_ZIP)
