# Writes a C++ source holding the bridge install expression: bridge.js applied
# to the list of compatibility scripts.
#   cmake -DOUTPUT=<file.cpp> -DBRIDGE=<bridge.js> "-DCOMPAT=<a.js;b.js>" -P embed_scripts.cmake
file(READ "${BRIDGE}" bridge)
set(compat "")
foreach(script IN LISTS COMPAT)
  file(READ "${script}" body)
  get_filename_component(name "${script}" NAME)
  string(APPEND compat "[\"${name}\", ${body}],\n")
endforeach()
set(expression "(${bridge})([\n${compat}])")
string(FIND "${expression}" ")agent_js\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "a script contains the raw string delimiter )agent_js\"")
endif()
file(WRITE "${OUTPUT}.tmp"
"// Generated from host/chromium/bridge.js and host/chromium/compat/*.js; do not edit.
#include \"host/chromium/bridge_script.h\"

namespace host::chromium {

std::string_view bridgeInstallExpression() {
  static constexpr std::string_view kExpression = R\"agent_js(${expression})agent_js\";
  return kExpression;
}

}  // namespace host::chromium
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.tmp")
