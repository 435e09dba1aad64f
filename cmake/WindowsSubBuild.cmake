# The Windows targets (launcher.exe, morvart.dll, their Win32 tests) come
# from the MinGW-w64 sub-build in cmake/windows, configured and built with
# this build when the cross compiler is installed (scripts/setup-debian.sh
# installs it). Sets VELMORA_WINDOWS_BINARY_DIR to the sub-build's folder,
# or to nothing when there is no sub-build; the target is `windows`.
option(VELMORA_WINDOWS "Cross-build the Windows targets with MinGW-w64" ON)
set(VELMORA_WINDOWS_BINARY_DIR "")
if(NOT VELMORA_WINDOWS)
  return()
endif()
find_program(VELMORA_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT VELMORA_MINGW_CXX)
  message(STATUS "MinGW-w64 not found: the Windows targets are not built")
  return()
endif()

# The sub-build uses this build's settings, so that both carry the same
# version and names.
include(${CMAKE_CURRENT_LIST_DIR}/ForwardedSettings.cmake)
velmora_forwarded_settings(_settings)

include(ExternalProject)
set(VELMORA_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/windows
  BINARY_DIR ${VELMORA_WINDOWS_BINARY_DIR}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_CACHE_ARGS
    -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE}
    ${_settings}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")
