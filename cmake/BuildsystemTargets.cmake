# buildsystem_targets(<out-var> <folder>): every target defined in <folder>
# and the folders below it that add_subdirectory() added, in the order the
# folders were added.
function(buildsystem_targets out folder)
  set(found "")
  set(folders "${folder}")
  while(folders)
    list(POP_FRONT folders next)
    get_property(subfolders DIRECTORY "${next}" PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY "${next}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND found ${targets})
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
