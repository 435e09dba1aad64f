# The wine prefix of the Windows tests and its one wineserver for a whole
# test run.
#   cmake -DWINE64=... -DWINESERVER=... -DSETARCH=... -DPREFIX=... -DICU_STUB=...
#         -DSERVER_IDLE=<seconds> -P WinePrefix.cmake
# makes the prefix once per build folder, puts our stub icuuc.dll into its
# system folder (Debian's Wine has none) and starts a wineserver that stays
# until it is ended, or until no wine program has run for SERVER_IDLE
# seconds: one left by an interrupted run goes by itself. Without it, every
# program starts or joins a server that quits as soon as it is idle, and a
# program that starts just as it quits ends at once without a word.
# Wine starts through setarch -R: see tests/startup/CMakeLists.txt.
#   cmake -DWINESERVER=... -DPREFIX=... -DACTION=end -P WinePrefix.cmake
# ends that server and the wine programs still running with it.
# The server and the session's wine programs (services.exe and the like,
# which live as long as the server) write to logs beside the prefix, never
# to a test's output: a pipe they held would keep that test from ending.
if(NOT DEFINED ACTION)
  set(ACTION start)
endif()
set(_needed WINESERVER PREFIX)
if(ACTION STREQUAL "start")
  list(APPEND _needed WINE64 SETARCH ICU_STUB SERVER_IDLE)
elseif(NOT ACTION STREQUAL "end")
  message(FATAL_ERROR "WinePrefix.cmake: ACTION is start or end, not ${ACTION}")
endif()
foreach(_name IN LISTS _needed)
  if(NOT DEFINED ${_name})
    message(FATAL_ERROR "WinePrefix.cmake needs -D${_name}=...")
  endif()
endforeach()
# Never empty: a bare -p would keep the server for ever.
if(ACTION STREQUAL "start" AND NOT SERVER_IDLE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "WinePrefix.cmake: SERVER_IDLE is a number of seconds, not ${SERVER_IDLE}")
endif()
set(_unrandomised ${SETARCH} -R)

set(ENV{WINEPREFIX} ${PREFIX})
# Wine's own error lines, for the logs.
set(ENV{WINEDEBUG} -all,err+all)
# No desktop menu entries, no offer to install .NET or a browser engine.
set(ENV{WINEDLLOVERRIDES} "winemenubuilder.exe,mscoree,mshtml=d")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
set(_server_log ${PREFIX}-server.log)
set(_session_log ${PREFIX}-session.log)

# Ends the server of this prefix, if one runs, and waits until it has gone.
function(end_server)
  if(EXISTS ${PREFIX})
    # Says "no server" with status 1 when none runs: nothing to end then.
    execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
    execute_process(COMMAND ${WINESERVER} -w RESULT_VARIABLE _waited TIMEOUT 60)
    if(NOT _waited EQUAL 0)
      message(FATAL_ERROR "the wineserver of ${PREFIX} did not end: ${_waited}")
    endif()
  endif()
endfunction()

function(fail_with_log text log)
  file(READ ${log} _log LIMIT 16384)
  message(FATAL_ERROR "${text}\n${log}:\n${_log}")
endfunction()

if(ACTION STREQUAL "end")
  end_server()
  return()
endif()

# A server left by an interrupted run goes: this run starts its own.
end_server()

set(_ready ${PREFIX}/velmora-prefix-ready)
if(NOT EXISTS ${_ready})
  # A prefix left half made by an interrupted run is made again. Its first
  # server ends by itself once wineboot is done, which saves the registry.
  file(REMOVE_RECURSE ${PREFIX})
  execute_process(COMMAND ${_unrandomised} ${WINE64} wineboot --init
    RESULT_VARIABLE _boot TIMEOUT 300
    INPUT_FILE /dev/null OUTPUT_FILE ${_session_log} ERROR_FILE ${_session_log})
  execute_process(COMMAND ${WINESERVER} --wait TIMEOUT 300)
  if(NOT _boot EQUAL 0 OR NOT EXISTS ${PREFIX}/drive_c/windows/system32)
    fail_with_log("wineboot could not make the prefix ${PREFIX}: ${_boot}" ${_session_log})
  endif()
  file(TOUCH ${_ready})
endif()
file(COPY_FILE ${ICU_STUB} ${PREFIX}/drive_c/windows/system32/icuuc.dll)

# -p<seconds>: stays until -k or until idle that long. The command returns
# once the server listens.
execute_process(COMMAND ${_unrandomised} ${WINESERVER} -p${SERVER_IDLE}
  RESULT_VARIABLE _started TIMEOUT 60
  INPUT_FILE /dev/null OUTPUT_FILE ${_server_log} ERROR_FILE ${_server_log})
if(NOT _started EQUAL 0)
  fail_with_log("wineserver -p${SERVER_IDLE} did not start for ${PREFIX}: ${_started}"
    ${_server_log})
endif()
# The session's programs start now, with the log as their output.
execute_process(COMMAND ${_unrandomised} ${WINE64} wineboot
  RESULT_VARIABLE _session TIMEOUT 120
  INPUT_FILE /dev/null OUTPUT_FILE ${_session_log} ERROR_FILE ${_session_log})
if(NOT _session EQUAL 0)
  fail_with_log("wineboot could not start the session in ${PREFIX}: ${_session}"
    ${_session_log})
endif()
