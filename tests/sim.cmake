# ordnivan-sim as the oracle of determinism: the same arguments twice must
# print the same battle, and a long battle over the whole shipped arsenal
# must fire every weapon and finish. Included by tests/CMakeLists.txt; in
# script mode (cmake -P) it runs the checks themselves.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  add_test(NAME sim.same_arguments_same_battle
    COMMAND ${CMAKE_COMMAND} -DSIM=$<TARGET_FILE:ordnivan-sim> -DSTAGE=${ORDNIVAN_STAGE}
            -DCHECK=twice -P ${CMAKE_CURRENT_LIST_FILE})
  add_test(NAME sim.every_weapon_in_a_long_battle
    COMMAND ${CMAKE_COMMAND} -DSIM=$<TARGET_FILE:ordnivan-sim> -DSTAGE=${ORDNIVAN_STAGE}
            -DCHECK=arsenal -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(sim.same_arguments_same_battle sim.every_weapon_in_a_long_battle
    PROPERTIES TIMEOUT 300 LABELS sim)
  return()
endif()

function(run_sim out)
  execute_process(COMMAND ${SIM} ${ARGN} --data ${STAGE}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ordnivan-sim ${ARGN} failed (${status}):\n${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "twice")
  set(arguments --seed 4242 --players 3 --turns 40)
  run_sim(first ${arguments})
  run_sim(second ${arguments})
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "two runs of ordnivan-sim ${arguments} differ:\n${first}\n---\n${second}")
  endif()
  string(REGEX MATCHALL "\nturn [0-9]+ " turns "\n${first}")
  list(LENGTH turns count)
  if(NOT count EQUAL 40)
    message(FATAL_ERROR "expected 40 turns, got ${count}:\n${first}")
  endif()
  message(STATUS "40 turns, identical twice")
elseif(CHECK STREQUAL "arsenal")
  run_sim(output --seed 9 --players 4 --turns 300)
  if(NOT output MATCHES "weapons fired ([0-9]+) of ([0-9]+)")
    message(FATAL_ERROR "no summary line:\n${output}")
  endif()
  if(NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2 OR CMAKE_MATCH_2 EQUAL 0)
    message(FATAL_ERROR "only ${CMAKE_MATCH_1} of ${CMAKE_MATCH_2} weapons fired in 300 turns")
  endif()
  message(STATUS "300 turns, every one of ${CMAKE_MATCH_2} weapons fired")
else()
  message(FATAL_ERROR "unknown CHECK '${CHECK}'")
endif()
