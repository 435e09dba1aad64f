# The self-update test launcher (VELMORA_UPDATE_TEST_BUILD) for the
# end-to-end tests: a second build tree, configured and built with this one,
# that builds the launcher program alone (never its tests). Sets
# VELMORA_UPDATE_TEST_LAUNCHER to the program's path, or to nothing when this
# build cannot have one (a packaged build); the target is `updatetest`.
set(VELMORA_UPDATE_TEST_LAUNCHER "")
if(VELMORA_FROZEN)
  message(STATUS "Packaged build: no self-update test launcher")
  return()
endif()
if(VELMORA_UPDATE_TEST_BUILD)
  # This build is the test build itself.
  set(VELMORA_UPDATE_TEST_LAUNCHER "$<TARGET_FILE:MORVALauncher>")
  add_custom_target(updatetest DEPENDS MORVALauncher)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/ForwardedSettings.cmake)
velmora_forwarded_settings(_settings
  EXCLUDE VELMORA_UPDATE_TEST_BUILD VELMORA_BUILD_TESTS VELMORA_WINDOWS)
set(_tools "")
foreach(_name IN ITEMS CMAKE_C_COMPILER CMAKE_CXX_COMPILER
                       CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER)
  if(${_name})
    list(APPEND _tools "-D${_name}:STRING=${${_name}}")
  endif()
endforeach()

include(ExternalProject)
set(_binary_dir ${CMAKE_BINARY_DIR}/updatetest)
ExternalProject_Add(updatetest
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${_binary_dir}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  # Without optimisation or debug information: it only runs in tests, and
  # so it takes a third less to build.
  CMAKE_CACHE_ARGS
    -DCMAKE_BUILD_TYPE:STRING=Debug
    -DCMAKE_C_FLAGS_DEBUG:STRING=
    -DCMAKE_CXX_FLAGS_DEBUG:STRING=
    ${_tools}
    ${_settings}
    -DVELMORA_UPDATE_TEST_BUILD:BOOL=ON
    -DVELMORA_BUILD_TESTS:BOOL=OFF
    -DVELMORA_WINDOWS:BOOL=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${_binary_dir} --target MORVALauncher
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")
set(VELMORA_UPDATE_TEST_LAUNCHER ${_binary_dir}/MORVALauncher/MORVALauncher-updatetest)
