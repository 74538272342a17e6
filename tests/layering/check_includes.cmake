# Fails when a folder includes a header of a layer it may not use: base/
# uses nothing of ours; controller/ and marketsim/ use base/ and their own
# code only. Run as: cmake -DROOT=<source dir> -P check_includes.cmake
set(rules
  "base|base"
  "controller|base controller"
  "marketsim|base marketsim")
set(violations "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE " " ";" allowed "${allowed}")
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"/]+)/.*$" "\\1" top "${line}")
      if(top STREQUAL line)
        continue()  # a header beside the file, without a folder
      endif()
      list(FIND allowed "${top}" found)
      if(found EQUAL -1)
        file(RELATIVE_PATH name "${ROOT}" "${source}")
        string(STRIP "${line}" line)
        list(APPEND violations "${name}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes across the layers:\n  ${text}")
endif()
