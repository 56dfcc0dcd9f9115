# Lua binding packages.
#
# A package is a tolua++ definition file (.pkg) kept in the directory of its
# classes. At build time the generator tolua++5.1 turns it into C++ in the
# build tree (generated/tolua/<name>.cpp, with generated/tolua/<name>.h declaring
# int tolua_<name>_open(lua_State*)), and the source is compiled into the target
# that owns the package.
#
# The generator runs with the hook file cmake/tolua/VeToluaHook.lua (-L), which
# teaches it VeString, makes generation errors fail the build, keeps embedded
# Lua chunks loadable, and rewrites the stock output where it is unsafe or not
# what the engine does (a rewrite that no longer finds the construct it changes
# fails the build): numbers narrowed through 64 bits (low bits kept), object
# arrays checked element by element, conversion operators that compile,
# variable setters that refuse read-only objects, comparisons between an object
# and a constant of its class, deleted objects forgotten by the binding tables,
# classes without a collector (engine-owned objects) never freed by Lua,
# deleted objects refused as arguments, integer variables read back through
# their declared type, reference results, object members of variables and
# base-class parts kept as views that hold their object alive (go with its
# delete, and are not the script's to delete), delete, tolua.takeownership and
# handles made from an object refused for objects the script did not make
# (engine objects, constants, borrowed pointers), types of classes not yet open
# never free()d, and
# every object made and freed through VeToluaLifetime<T>, which a package may
# specialise for classes that need more than new and delete (counted pointers
# made from an object take it over; see VeToluaSupport.h). Every open function
# also registers its Lua state, so that engine objects that die
# (VeToluaObjectDied, foundation/VeToluaObjects.h) leave no Lua value pointing
# at them.
# The generated source includes foundation/VeToluaSupport.h, which supplies
# those conversions; so a package target must link velko_foundation. Generated
# files are never edited by hand.
#
# Writing a package: a function whose pointer result is a new object that the
# caller owns (a factory) is declared with "ve_new" before its result type
# (after "static"), so that the script may delete that object; overloads are
# tried last declared first; static functions
# and constructors are called with the class table first (Class:new(...),
# Class(...), Class:Exists(...)); a template class opens with
# TOLUA_TEMPLATE_BIND and has no "template <...>" prefix; embedded chunks go
# between $[ and $] or come from a file with $lfile, and are named by their
# place in the package ("tolua: embedded Lua code N"); the run time logs a
# chunk that fails to load or run as an ERROR and goes on with the next. The
# generator strips comments and blank lines from chunks unless FLAGS passes
# -C, which keeps them as written (so that errors name the lines of their
# file). Two directives of the hook file: "$usertype <Name>" declares a type
# name without a class, "$collector <Name>" gives a type the package hands
# out by value, but binds no class for, a collector that frees the copy.
#
# The run time is the engine's own (foundation/VeTolua*.cpp, in
# velko_foundation): the C API of tolua++.h on LuaJIT (velko_lua), the one Lua
# run time of the engine. Every function of it that a script can reach checks
# its arguments, only the collector event frees objects (a collector a script
# calls by hand does nothing), argument tests go by the class record sealed
# into the object's box, method look-ups run in Lua, and value results and
# Lua-owned constructions of classes without a destructor live inside their
# Lua value (VeToluaPushValue, VeToluaPushLocal); variable getters check their
# object as setters do.
#
# Adding a package:
#   velko_tolua_package(<target> PKG <file.pkg> [NAME <name>] [FLAGS <switches>...]
#                       [DEPENDS <files>...])
# NAME defaults to the file name without extension and names the open
# function. Files pulled in with $pfile/$cfile/$ifile/$lfile are found and
# tracked; DEPENDS adds more (for instance the headers the package describes).
# A host then calls tolua_<name>_open after including "tolua/<name>.h".

find_program(VELKO_TOLUA_EXECUTABLE tolua++5.1 REQUIRED)
set(VELKO_TOLUA_HOOK ${CMAKE_CURRENT_LIST_DIR}/tolua/VeToluaHook.lua)

add_library(velko_tolua INTERFACE)
target_link_libraries(velko_tolua INTERFACE velko_lua)

function(velko_tolua_package target)
  cmake_parse_arguments(A "" "PKG;NAME" "DEPENDS;FLAGS" ${ARGN})
  if(NOT A_PKG)
    message(FATAL_ERROR "velko_tolua_package(${target}): PKG is required")
  endif()
  get_filename_component(pkg ${A_PKG} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(pkg_dir ${pkg} DIRECTORY)
  if(NOT A_NAME)
    get_filename_component(A_NAME ${pkg} NAME_WE)
  endif()

  # Included package files are dependencies too (rescanned when the package changes).
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pkg})
  file(STRINGS ${pkg} includes REGEX "^[ \t]*\\$[pcil]file[ \t]+\"")
  set(deps ${pkg} ${VELKO_TOLUA_HOOK})
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*\\$[pcil]file[ \t]+\"([^\"]+)\".*" "\\1" inc "${line}")
    get_filename_component(inc ${inc} ABSOLUTE BASE_DIR ${pkg_dir})
    list(APPEND deps ${inc})
  endforeach()
  foreach(d ${A_DEPENDS})
    get_filename_component(d ${d} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND deps ${d})
  endforeach()

  set(out_dir ${CMAKE_BINARY_DIR}/generated/tolua)
  set(cpp ${out_dir}/${A_NAME}.cpp)
  set(hdr ${out_dir}/${A_NAME}.h)
  add_custom_command(
    OUTPUT ${cpp} ${hdr}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${VELKO_TOLUA_EXECUTABLE} -L ${VELKO_TOLUA_HOOK} ${A_FLAGS} -n ${A_NAME} -o ${cpp} -H ${hdr} ${pkg}
    WORKING_DIRECTORY ${pkg_dir}
    DEPENDS ${deps}
    COMMENT "Generating Lua binding package ${A_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp} ${hdr})
  target_link_libraries(${target} PUBLIC velko_tolua)
endfunction()

# Lua-level tests.
#   velko_add_lua_test(<name> SCRIPT <file.lua> [PACKAGES <name>...] [LIBS <targets>...] [ENV k=v ...])
# builds the host program lua_<name>, which opens the named packages in the
# order given (calling tolua_<name>_open), runs the script and prints
# "N passed, N failed"; LIBS must bring the packages' targets. The test runs in
# its own build directory. The script sees the test functions of
# tests/lua/lua_test_host.cpp.
function(velko_add_lua_test name)
  cmake_parse_arguments(A "" "SCRIPT" "PACKAGES;LIBS;ENV" ${ARGN})
  get_filename_component(script ${A_SCRIPT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT TARGET velko_lua_test_host)
    add_library(velko_lua_test_host OBJECT ${CMAKE_SOURCE_DIR}/tests/lua/lua_test_host.cpp)
    target_link_libraries(velko_lua_test_host PUBLIC velko_lua)
  endif()

  set(decls "")
  set(entries "")
  foreach(p ${A_PACKAGES})
    string(APPEND decls "#include \"tolua/${p}.h\"\n")
    string(APPEND entries "    {\"${p}\", tolua_${p}_open},\n")
  endforeach()
  set(table ${CMAKE_CURRENT_BINARY_DIR}/lua_${name}_packages.cpp)
  file(CONFIGURE OUTPUT ${table} @ONLY CONTENT
"// Packages opened by the Lua test host for lua_${name} (written by the build).
#include \"tests/lua/lua_test_host.h\"
${decls}
const VeLuaTestPackage kVeLuaTestPackages[] = {
${entries}    {nullptr, nullptr},
};
")

  add_executable(lua_${name} ${table})
  target_link_libraries(lua_${name} PRIVATE velko_lua_test_host ${A_LIBS} velko_lua)
  add_test(NAME lua_${name} COMMAND lua_${name} ${script})
  set_tests_properties(lua_${name} PROPERTIES ENVIRONMENT "VELKO_LOG_VIEWER=;${A_ENV}")
  # Every host also calls each function it binds with random arguments.
  set(random ${CMAKE_SOURCE_DIR}/tests/lua/test_binding_random.lua)
  if(NOT script STREQUAL random)
    add_test(NAME lua_${name}_random COMMAND lua_${name} ${random})
    set_tests_properties(lua_${name}_random PROPERTIES ENVIRONMENT "VELKO_LOG_VIEWER=;${A_ENV}")
  endif()
endfunction()
