#!/usr/bin/env bash
# Installs every Debian 12 package that the launcher's build and tests need.
# Safe to rerun: it installs only what is missing. Runs apt-get as root, or
# through sudo for other users.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config git
  # Qt 6 and the launcher's libraries
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-multimedia-dev libqt6opengl6-dev libgl-dev
  libcurl4-openssl-dev libssl-dev libbz2-dev nlohmann-json3-dev libsecret-1-dev libplist-dev
  # Times for the display options, with the metrics its fixed size was drawn for
  fonts-liberation2
  # xdg-open: how the launcher hands links, the logs folder and the support log's folder to
  # the desktop's browser and file manager
  xdg-utils
  # tests
  libgtest-dev libgmock-dev libcpp-httplib-dev libsodium-dev openssl bsdiff
  xvfb xauth libgl1-mesa-dri dbus gnome-keyring libsecret-tools
  # LeakSanitizer's runtime, preloaded into the cookie test (tests/net)
  liblsan0
  # a window manager for the tests that show windows as a desktop does
  openbox x11-utils
  # the local game service in a private network namespace, and windows clicked by tests
  iproute2 curl xdotool
  # the bounded fuzz run of the manifest check (libFuzzer and the sanitizers)
  clang libclang-rt-dev
  # the Windows targets: cross-built with MinGW-w64, tested under wine64
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64
  # style
  clang-format
  # only to regenerate the committed artwork, fonts and sound (tools/assets)
  python3-pil python3-numpy python3-fonttools fonts-vollkorn
)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages are installed"
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
