# Settings of the build. Each can be overridden on the cmake command line
# (-DVELMORA_LIVE_DOMAIN=...); the header build_settings.h carries them
# into the code.

set(VELMORA_LAUNCHER_VERSION "${PROJECT_VERSION}" CACHE STRING
    "The launcher's version: names Launcher/<version> and is compared with update manifests")
set(VELMORA_LIVE_DOMAIN "velmora.example" CACHE STRING
    "Live service domain: the web site; api., status. and download. are its subdomains")
set(VELMORA_DEV_DOMAIN "localhost" CACHE STRING
    "Local development domain used by --dev (plain HTTP on port 8000)")
set(VELMORA_WIKI_HOST "velmora-wiki.example" CACHE STRING
    "Host of the community wiki")
set(VELMORA_MAKER_NAME "Velmora Studios" CACHE STRING
    "The maker's name, as written into the Windows version resource")
set(VELMORA_SUPPORT_EMAIL "support@velmora.example" CACHE STRING
    "The support address shown to players after a crash and with a saved support log")
option(VELMORA_FROZEN
    "Packaged build for players (IS_FROZEN); --dev is ignored in such a build" OFF)
# Only the public half of the signing key lives here; the private half is
# kept by whoever signs launcher manifests.
set(VELMORA_UPDATE_PUBLIC_KEY
    "f450f082ec97f08cf26064d14143b48bec82033419db11778f3354fb308326b1" CACHE STRING
    "Ed25519 public key (64 lower-case hex characters) trusted for launcher manifests")

if(NOT VELMORA_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "VELMORA_UPDATE_PUBLIC_KEY must be lower-case hexadecimal")
endif()
string(LENGTH "${VELMORA_UPDATE_PUBLIC_KEY}" _key_length)
if(NOT _key_length EQUAL 64)
  message(FATAL_ERROR "VELMORA_UPDATE_PUBLIC_KEY must be 64 hexadecimal characters")
endif()
if(NOT VELMORA_LAUNCHER_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "VELMORA_LAUNCHER_VERSION must be three numbers joined by dots")
endif()

# A test launcher, built under its own name, that runs the self-update's
# check on Linux as if it were a Windows launcher. Local builds only.
option(VELMORA_UPDATE_TEST_BUILD
    "Build the separately named self-update test launcher (never with VELMORA_FROZEN)" OFF)
if(VELMORA_UPDATE_TEST_BUILD AND VELMORA_FROZEN)
  message(FATAL_ERROR "VELMORA_UPDATE_TEST_BUILD cannot be combined with a packaged build (VELMORA_FROZEN)")
endif()
if(VELMORA_UPDATE_TEST_BUILD)
  set(VELMORA_UPDATE_TEST_BUILD_VALUE true)
else()
  set(VELMORA_UPDATE_TEST_BUILD_VALUE false)
endif()

if(VELMORA_FROZEN)
  set(VELMORA_FROZEN_VALUE true)
else()
  set(VELMORA_FROZEN_VALUE false)
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
