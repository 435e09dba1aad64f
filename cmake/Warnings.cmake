# Warnings are errors in CI so that a warning never lands on main.
option(VELMORA_WERROR "Treat compiler warnings as errors" OFF)
if(DEFINED ENV{CI})
  set(VELMORA_WERROR ON CACHE BOOL "Treat compiler warnings as errors" FORCE)
endif()

add_library(velmora_warnings INTERFACE)
target_compile_options(velmora_warnings INTERFACE
  -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual
  $<$<BOOL:${VELMORA_WERROR}>:-Werror>)
