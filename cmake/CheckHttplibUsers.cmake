# check_httplib_users(): fails the configure step when a target compiles a
# file that includes <httplib.h> but does not link PkgConfig::CPP_HTTPLIB
# itself. Without that target's definitions the file sees smaller classes
# than the shared library was built with, and the linker cannot tell: the
# library's code then writes past the objects this file makes.
include(BuildsystemTargets)

function(check_httplib_users)
  set(offenders "")
  buildsystem_targets(targets "${CMAKE_SOURCE_DIR}")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(source_folder ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.(cpp|h)$" OR source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_folder}")
      if(NOT EXISTS "${source}")
        continue()  # made by the build
      endif()
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]httplib\\.h[>\"]")
      if(includes AND NOT "PkgConfig::CPP_HTTPLIB" IN_LIST links)
        list(APPEND offenders "  ${target}: ${source}")
      endif()
    endforeach()
  endforeach()
  if(offenders)
    list(JOIN offenders "\n" offenders)
    message(FATAL_ERROR "These targets include <httplib.h> without linking PkgConfig::CPP_HTTPLIB, whose "
                        "definitions match Debian's shared library:\n${offenders}")
  endif()
endfunction()
