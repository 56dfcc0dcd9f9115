# The hook file's rewrites of the generated source: generation succeeds as the
# generator writes it, and fails, naming the rewrite, when a construct that a
# rewrite changes comes out in another form.
#   cmake -DTOLUA=<generator> -DHOOK=<hook file> -DCHECK=<ChangedOutput.lua>
#         -DPKG=<package> -DOUT=<directory> -P check_rewrites.cmake
get_filename_component(pkg_dir ${PKG} DIRECTORY)
file(MAKE_DIRECTORY ${OUT})

# Each case: the text changed, what it becomes, the rewrite that must refuse.
set(cases
  "tolua_tonumber(|tolua_tonumber (|numbers"
  "Mtolua_new(|Mtolua_new (|object lifetimes"
  "  Mtolua_delete(self)|   Mtolua_delete(self)|delete forgets"
  "tolua_endmodule(tolua_S)|tolua_endmodule(tolua_S) |open function"
  "tolua_usertype(tolua_S,|tolua_usertype( tolua_S,|user types"
  "tolua_isusertypearray(|tolua_isusertypearray (|object arrays"
  "tolua_pushusertype(tolua_S,(void*)tolua_ret,|tolua_pushusertype(tolua_S,(void*) tolua_ret,|constructed objects"
  "tolua_pushusertype(tolua_S,tolua_obj,|tolua_pushusertype(tolua_S, tolua_obj,|value results"
)

function(generate from to result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VELKO_TOLUA_HOOK=${HOOK} "VELKO_TOLUA_FROM=${from}" "VELKO_TOLUA_TO=${to}"
            ${TOLUA} -L ${CHECK} -n ToluaTest -o ${OUT}/ToluaTest.cpp ${PKG}
    WORKING_DIRECTORY ${pkg_dir}
    RESULT_VARIABLE code
    ERROR_VARIABLE errors
    OUTPUT_QUIET)
  set(${result} "${code}|${errors}" PARENT_SCOPE)
endfunction()

set(failures 0)
generate("" "" outcome)
if(NOT outcome MATCHES "^0\\|")
  message(SEND_ERROR "the generator's own output was refused: ${outcome}")
  math(EXPR failures "${failures} + 1")
endif()
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 from)
  list(GET parts 1 to)
  list(GET parts 2 rewrite)
  generate("${from}" "${to}" outcome)
  string(FIND "${outcome}" "the rewrite '${rewrite}' changed nothing" named)
  if(outcome MATCHES "^0\\|" OR named EQUAL -1)
    message(SEND_ERROR "'${from}' written as '${to}': expected the rewrite '${rewrite}' to fail, got: ${outcome}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
list(LENGTH cases count)
message(STATUS "${count} changed forms tried, ${failures} not refused")
