# The layering check against a small tree of its own: an include from items/
# into files/ passes, and one planted from items/ into link/ fails, named.
# Run as: cmake -DCHECK=<check_includes.cmake> -DWORK=<scratch dir> -P planted_include.cmake
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/controller/items/allowed.cpp" "#include \"controller/files/json_lines.h\"\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "an allowed include was refused:\n${output}")
endif()

file(WRITE "${WORK}/controller/items/planted.cpp" "#include \"controller/link/agent_link.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the include from items/ into link/ passed the check")
endif()
if(NOT output MATCHES "controller/items/planted.cpp \\(controller/items\\) may not include controller/link")
  message(FATAL_ERROR "the check failed without naming the planted include:\n${output}")
endif()
file(REMOVE_RECURSE "${WORK}")
