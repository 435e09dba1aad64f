#!/usr/bin/python3
"""Makes the launcher's display font family "Caslon Antique".

The faces are Vollkorn Regular and Bold from Debian's fonts-vollkorn package
(SIL Open Font License 1.1, no reserved font name), renamed so that Qt finds
them under the family name the launcher asks for. Only the naming changes:
the outlines, metrics and layout tables are kept as they are. The copyright
and licence records stay in the name table, and the licence text is copied
next to the fonts.

Run from anywhere:  /usr/bin/python3 tools/assets/make_fonts.py
Needs: python3-fonttools, fonts-vollkorn. Output is the same on every run.
"""

import os
import sys

from fontTools.ttLib import TTFont

SOURCE_DIR = "/usr/share/fonts/truetype/vollkorn"
LICENCE_SOURCE = "/usr/share/doc/fonts-vollkorn/copyright"
REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ASSETS = os.path.join(REPO, "assets")

FAMILY = "Caslon Antique"

# (source file, target file, style, PostScript name)
FACES = [
    ("Vollkorn-Regular.ttf", "CaslonAntique.ttf", "Regular", "CaslonAntique-Regular"),
    ("Vollkorn-Bold.ttf", "CaslonAntique-Bold.ttf", "Bold", "CaslonAntique-Bold"),
]

# Name records rewritten for the new family; 16 and 17 (typographic family
# and style) are dropped so that every reader sees the same family name.
NAME_FAMILY, NAME_STYLE, NAME_UNIQUE, NAME_FULL, NAME_POSTSCRIPT = 1, 2, 3, 4, 6
NAME_DESCRIPTION, NAME_TYPO_FAMILY, NAME_TYPO_STYLE = 10, 16, 17


def rename(source, target, style, postscript):
    font = TTFont(source, recalcTimestamp=False)
    if "glyf" not in font:
        sys.exit(f"{source}: no TrueType outlines")
    version = font["name"].getDebugName(5) or ""
    full = FAMILY if style == "Regular" else f"{FAMILY} {style}"
    names = {
        NAME_FAMILY: FAMILY,
        NAME_STYLE: style,
        NAME_UNIQUE: f"{postscript}; {version}; renamed from {os.path.basename(source)}",
        NAME_FULL: full,
        NAME_POSTSCRIPT: postscript,
        NAME_DESCRIPTION: f"Vollkorn {style} ({version}) by Friedrich Althausen, renamed to "
        f"{FAMILY} for the Velmora launcher. Licensed under the SIL Open Font License 1.1.",
    }
    table = font["name"]
    table.names = [r for r in table.names if r.nameID not in (NAME_TYPO_FAMILY, NAME_TYPO_STYLE)]
    for name_id, text in names.items():
        table.removeNames(nameID=name_id)
        table.setName(text, name_id, 3, 1, 0x409)
        table.setName(text, name_id, 1, 0, 0)
    # A digital signature no longer matches a changed file.
    if "DSIG" in font:
        del font["DSIG"]
    font.save(target, reorderTables=True)


def main():
    os.makedirs(ASSETS, exist_ok=True)
    for source, target, style, postscript in FACES:
        rename(os.path.join(SOURCE_DIR, source), os.path.join(ASSETS, target), style, postscript)
    with open(LICENCE_SOURCE, encoding="utf-8") as f:
        copyright_text = f.read()
    # Keep the font's own stanza (copyright and licence) of Debian's copyright
    # file, not the packaging stanza after it.
    font_part = copyright_text.split("\nFiles: debian/*", 1)[0].rstrip() + "\n"
    with open(os.path.join(ASSETS, "CaslonAntique-LICENSE.txt"), "w", encoding="utf-8") as f:
        f.write(
            "The fonts CaslonAntique.ttf and CaslonAntique-Bold.ttf are Vollkorn Regular\n"
            "and Vollkorn Bold (version 4.105) by Friedrich Althausen, taken from Debian's\n"
            "fonts-vollkorn package and renamed (font names only) by\n"
            "tools/assets/make_fonts.py. Vollkorn has no Reserved Font Name.\n"
            "Copyright 2018 The Vollkorn Project Authors\n"
            "(https://github.com/FAlthausen/Vollkorn-Typeface).\n\n"
            "Debian's copyright record for the fonts follows.\n\n"
        )
        f.write(font_part)


if __name__ == "__main__":
    main()
