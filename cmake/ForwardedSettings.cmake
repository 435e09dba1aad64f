# The VELMORA_ settings of this build as -D arguments for a sub-build, so
# that both carry the same version, domains and names. Settings named after
# EXCLUDE are left for the caller to set.
function(velmora_forwarded_settings out_var)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "" "EXCLUDE")
  set(_settings "")
  get_cmake_property(_cache_variables CACHE_VARIABLES)
  foreach(_name IN LISTS _cache_variables)
    get_property(_type CACHE ${_name} PROPERTY TYPE)
    if(_name MATCHES "^VELMORA_" AND _type MATCHES "^(STRING|BOOL)$"
       AND NOT _name IN_LIST _arg_EXCLUDE)
      list(APPEND _settings "-D${_name}:${_type}=${${_name}}")
    endif()
  endforeach()
  set(${out_var} "${_settings}" PARENT_SCOPE)
endfunction()
