#!/usr/bin/env bash
# Regenerates every file in assets/: the renamed display fonts first, then
# the pictures, the icon file and the click sound drawn with them.
# Needs python3-pil, python3-numpy, python3-fonttools and fonts-vollkorn.
set -euo pipefail
cd "$(dirname "$0")"
/usr/bin/python3 make_fonts.py
/usr/bin/python3 make_assets.py
