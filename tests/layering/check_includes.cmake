# Fails when a file includes a header of a layer it may not use. The layers
# point one way: agent -> page -> host interfaces <- host/chromium, host/qt,
# host/sim; base/ is the ground floor everybody may use; controller/ and
# marketsim/ use base/ and their own code only. agent/app/ is the composition
# root: the one place that knows the hosts (it builds the Qt host and hands
# it to the agent). The controller's folders follow its pipeline: link/
# (the agent link), files/ (files on disk) and log/ (the log lines' time,
# stream and file) stand on base/ alone, items/
# (pages into items) knows files/ and nothing of the link, jobs/ drives the
# link and the rest, report/ reads what files/ and items/ keep, farm/ runs
# jobs on the database (and reports the jobs it exports), and status/ (how a function fails) stands under
# them all; the controller's root (main, the command line, exit
# codes) sees them all. A folder without a rule fails too, so that a new one
# is placed in the picture. Run as: cmake -DROOT=<source dir> -P check_includes.cmake
set(rules
  "base|base"
  "host|base host"
  "host/chromium|base host host/chromium"
  "host/qt|base host host/chromium host/qt"
  "host/sim|base host host/sim"
  "page|base host page"
  "agent|base host page agent"
  "agent/app|base host host/chromium host/qt page agent agent/app"
  "controller|base controller controller/link controller/files controller/items controller/jobs controller/log controller/report controller/farm controller/status"
  "controller/status|base controller/status"
  "controller/link|base controller/link controller/status"
  "controller/files|base controller/files controller/status"
  "controller/log|base controller/log controller/status"
  "controller/items|base controller/files controller/items controller/status"
  "controller/jobs|base controller controller/link controller/files controller/items controller/jobs controller/status"
  "controller/report|base controller controller/files controller/items controller/report controller/status"
  "controller/farm|base controller controller/link controller/files controller/items controller/jobs controller/report controller/farm controller/status"
  "marketsim|base marketsim")

# The layer of a path relative to the root: the folder under host/, agent/
# or controller/ for their subfolders, else the top folder.
function(layer_of path out)
  if(path MATCHES "^(host|agent|controller)/([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    string(REGEX REPLACE "/.*$" "" top "${path}")
    set(${out} "${top}" PARENT_SCOPE)
  endif()
endfunction()

set(layers "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 layer)
  list(GET parts 1 allowed)
  string(REPLACE " " ";" allowed "${allowed}")
  list(APPEND layers "${layer}")
  set("allowed_${layer}" "${allowed}")
endforeach()

set(violations "")
foreach(top base host page agent controller marketsim)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.cpp")
  foreach(source IN LISTS sources)
    layer_of("${source}" layer)
    list(FIND layers "${layer}" known)
    if(known EQUAL -1)
      list(APPEND violations "${source}: the folder ${layer} has no place in the layers")
      continue()
    endif()
    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        continue()  # a header beside the file, without a folder
      endif()
      layer_of("${header}" target)
      list(FIND "allowed_${layer}" "${target}" found)
      if(found EQUAL -1)
        string(STRIP "${line}" line)
        list(APPEND violations "${source} (${layer}) may not include ${target}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes across the layers:\n  ${text}")
endif()
