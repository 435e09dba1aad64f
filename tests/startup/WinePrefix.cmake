# Makes the wine prefix of the Windows tests once per build folder, and puts
# our stub icuuc.dll into its system folder (Debian's Wine has none).
#   cmake -DWINE64=... -DWINESERVER=... -DPREFIX=... -DICU_STUB=... -P WinePrefix.cmake
foreach(_name WINE64 WINESERVER PREFIX ICU_STUB)
  if(NOT DEFINED ${_name})
    message(FATAL_ERROR "WinePrefix.cmake needs -D${_name}=...")
  endif()
endforeach()

set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
# No desktop menu entries, no offer to install .NET or a browser engine.
set(ENV{WINEDLLOVERRIDES} "winemenubuilder.exe,mscoree,mshtml=d")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

set(_ready ${PREFIX}/velmora-prefix-ready)
if(NOT EXISTS ${_ready})
  # A prefix left half made by an interrupted run is made again.
  file(REMOVE_RECURSE ${PREFIX})
  execute_process(COMMAND ${WINE64} wineboot --init RESULT_VARIABLE _boot TIMEOUT 300)
  execute_process(COMMAND ${WINESERVER} --wait TIMEOUT 300)
  if(NOT _boot EQUAL 0 OR NOT EXISTS ${PREFIX}/drive_c/windows/system32)
    message(FATAL_ERROR "wineboot could not make the prefix ${PREFIX}: ${_boot}")
  endif()
  file(TOUCH ${_ready})
endif()
file(COPY_FILE ${ICU_STUB} ${PREFIX}/drive_c/windows/system32/icuuc.dll)
