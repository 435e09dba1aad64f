#!/usr/bin/python3
"""Renders the launcher's artwork together into one picture, to look at.

The window is put together the way the launcher lays it out (background,
frame artwork, login frame, buttons, labels in the display font), followed by
every button in its three looks, text buttons on the blank plate, the popup,
the settings panel cut from the popup art, the update window and the icons.

    /usr/bin/python3 tools/assets/contact_sheet.py OUTPUT.png

Reads the committed files in assets/. Needs python3-pil and python3-numpy.
"""

import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# Leave no compiled caches in the source tree.
sys.dont_write_bytecode = True

from artlib import Font, text_mask  # noqa: E402

ASSETS = os.path.normpath(os.path.join(HERE, "..", "..", "assets"))
REGULAR = os.path.join(ASSETS, "CaslonAntique.ttf")
BOLD = os.path.join(ASSETS, "CaslonAntique-Bold.ttf")

DISPLAY_COLOR = (0xD9, 0xB6, 0x7B)
FIELD_TEXT = (0xE2, 0xDC, 0xCD)
DESK = (58, 62, 70, 255)
LABEL = (210, 210, 215)


def asset(name):
    return Image.open(os.path.join(ASSETS, name)).convert("RGBA")


def text_layer(size, text, font_path, px, color, box, align="center", spacing=0.0, bold=False):
    """Text in `color` inside box (x, y, w, h), centred vertically."""
    w, h = size
    x, y, bw, bh = box
    font = Font(font_path, px)
    adv = font.advance(text, spacing)
    if align == "center":
        cx = x + bw / 2.0
    else:
        cx = x + adv / 2.0
    m = text_mask(w, h, text, font, cx, y + bh / 2.0, spacing=spacing)
    layer = np.zeros((h, w, 4), dtype=np.uint8)
    layer[..., 0], layer[..., 1], layer[..., 2] = color
    layer[..., 3] = np.clip(np.round(m * 255), 0, 255).astype(np.uint8)
    return Image.fromarray(layer, "RGBA")


def put_text(img, text, font_path, px, color, box, **kw):
    img.alpha_composite(text_layer(img.size, text, font_path, px, color, box, **kw))


def tinted(img, rgba):
    """SourceAtop tint, as the launcher's code lays it over a look."""
    arr = np.asarray(img, dtype=np.float64) / 255.0
    a = rgba[3] / 255.0
    col = np.array(rgba[:3]) / 255.0
    arr[..., :3] = arr[..., :3] * (1 - a) + col * a
    return Image.fromarray(np.clip(np.round(arr * 255), 0, 255).astype(np.uint8), "RGBA")


ROLLOVER_TINT = (255, 245, 225, 48)
DOWN_TINT = (5, 2, 0, 128)
CAP = 24


def text_button(text, width=0, look="normal"):
    """A text button drawn the way the launcher draws it: the plate in three
    slices, a tint for the hover and pressed looks, then the caption."""
    blank = asset("BLANK_BUTTON.png")
    bw, bh = blank.size
    width = width or bw
    out = Image.new("RGBA", (width, bh), (0, 0, 0, 0))
    out.alpha_composite(blank.crop((0, 0, CAP, bh)), (0, 0))
    mid = blank.crop((CAP, 0, bw - CAP, bh)).resize((width - 2 * CAP, bh), Image.BILINEAR)
    out.alpha_composite(mid, (CAP, 0))
    out.alpha_composite(blank.crop((bw - CAP, 0, bw, bh)), (width - CAP, 0))
    if look == "rollover":
        out = tinted(out, ROLLOVER_TINT)
    elif look == "down":
        out = tinted(out, DOWN_TINT)
    put_text(out, text, REGULAR, 13, DISPLAY_COLOR, (0, 0, width, bh), spacing=0.25)
    return out


def check_box(checked=True):
    """The check box indicator: 11 x 11 inside a 1 px border."""
    img = Image.new("RGBA", (13, 13), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    fill = (0xD9, 0xAD, 0x4A, 255) if checked else (0x1D, 0x14, 0x0C, 255)
    d.rounded_rectangle((0, 0, 12, 12), radius=2, fill=fill, outline=(0xB8, 0x91, 0x3F, 255))
    if checked:
        img.alpha_composite(asset("CHECKMARK.png"), (1, 1))
    return img


def window():
    """The main window as the launcher lays it out."""
    img = asset("DEFAULT_BACKGROUND.png")
    img.alpha_composite(asset("BACKGROUND_ART.png"))
    # A stand-in for the news page in its panel.
    put_text(img, "The Harvest Fair returns", BOLD, 20, DISPLAY_COLOR, (75, 196, 316, 26), align="left")
    lines = ["Lanterns are lit along the river road and", "the guilds have opened their stalls. Bring",
             "your finest catch to the Fishmonger's Row", "before the moon is full."]
    for i, line in enumerate(lines):
        put_text(img, line, REGULAR, 15, FIELD_TEXT, (75, 232 + i * 21, 316, 20), align="left")
    img.alpha_composite(asset("LOGIN_FRAME.png"), (490, 220))
    put_text(img, "Adventurer", REGULAR, 18, FIELD_TEXT, (519, 235, 200, 29), align="left")
    put_text(img, "\u2022" * 9, REGULAR, 18, FIELD_TEXT, (519, 276, 200, 29), align="left")
    img.alpha_composite(asset("TOUCH_ID.png"), (700, 281))
    img.alpha_composite(asset("PLAY_NORMAL.png"), (740, 242))
    img.alpha_composite(check_box(True), (745, 289))
    put_text(img, "Save Login?", BOLD, 15, DISPLAY_COLOR, (763, 285, 90, 20), align="left", spacing=0.5)
    put_text(img, "Your game is up to date.", BOLD, 17, DISPLAY_COLOR, (369, 190, 600, 23), spacing=0.5)
    put_text(img, "Server v2.4.1", BOLD, 17, DISPLAY_COLOR, (40, 58, 200, 23), align="left", spacing=0.5)
    put_text(img, "Launcher v1.7.21", BOLD, 17, DISPLAY_COLOR, (40, 76, 200, 23), align="left", spacing=0.5)
    img.alpha_composite(asset("MINIMIZE_NORMAL.png"), (899, 25))
    img.alpha_composite(asset("CLOSE_NORMAL.png"), (933, 25))
    for x, text in ((70, "WEBSITE"), (203, "SUPPORT"), (336, "WIKI"), (470, "MANAGE ACCOUNT"),
                    (602, "RELEASE NOTES")):
        img.alpha_composite(text_button(text), (x, 585))
    img.alpha_composite(text_button("LEADERBOARDS", look="down"), (735, 585))
    img.alpha_composite(asset("SETTINGS_GEAR.png").resize((40, 40), Image.LANCZOS), (8, 594))
    return img


def zoom(img, k):
    return img.resize((img.width * k, img.height * k), Image.NEAREST)


def settings_panel(height=300):
    """The settings panel: the four corners of the popup art, as it paints them."""
    art = asset("BACKGROUND_NEWS_POPUP.png")
    aw, ah = art.size
    w, h = 380, height
    left, top = w // 2, h // 2
    right, bottom = w - left, h - top
    art_right, art_bottom = aw - right, ah - bottom
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    out.alpha_composite(art.crop((0, 0, left, top)), (0, 0))
    out.alpha_composite(art.crop((art_right, 0, aw, top)), (left, 0))
    out.alpha_composite(art.crop((0, art_bottom, left, ah)), (0, top))
    out.alpha_composite(art.crop((art_right, art_bottom, aw, ah)), (left, top))
    put_text(out, "Launcher Settings", BOLD, 28, DISPLAY_COLOR, (50, 34, 280, 36))
    out.alpha_composite(asset("CLOSE_NORMAL.png"), (340, 12))
    out.alpha_composite(check_box(True), (52, 96))
    put_text(out, "Beta launcher updates", BOLD, 15, DISPLAY_COLOR, (72, 92, 250, 20), align="left")
    out.alpha_composite(check_box(False), (52, 126))
    put_text(out, "Unlock saved logins", BOLD, 15, DISPLAY_COLOR, (72, 122, 250, 20), align="left")
    for i, (text, look) in enumerate((("REPAIR GAME FILES", "normal"), ("SAVE SUPPORT LOG", "rollover"),
                                      ("OPEN LOGS FOLDER", "down"))):
        out.alpha_composite(text_button(text, 200, look), (90, 160 + i * 40))
    return out


def update_window():
    img = asset("UPDATE_FRAME.png")
    put_text(img, "Installing launcher 1.7.22...", BOLD, 22, DISPLAY_COLOR, (40, 128, 440, 28), spacing=0.5)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((90, 166, 429, 177), radius=5, fill=(0, 0, 0, 255), outline=(0x6E, 0x47, 0x29, 255))
    d.rounded_rectangle((91, 167, 91 + int(338 * 0.62), 176), radius=4, fill=(255, 165, 0, 255))
    put_text(img, "Launcher v1.7.21  \u2192  v1.7.22", REGULAR, 13, FIELD_TEXT, (40, 188, 440, 22))
    return img


def popup():
    img = asset("BACKGROUND_NEWS_POPUP.png")
    put_text(img, "Release Notes", BOLD, 26, DISPLAY_COLOR, (30, 50, 450, 34))
    put_text(img, "Version 2.4.1", BOLD, 17, DISPLAY_COLOR, (60, 100, 390, 24), align="left")
    for i, line in enumerate(["Fishing nets no longer tangle in the reeds.", "The ferry waits for late passengers.",
                              "Lanterns light the river road at dusk."]):
        put_text(img, "\u2022 " + line, REGULAR, 15, FIELD_TEXT, (60, 132 + i * 24, 390, 22), align="left")
    img.alpha_composite(asset("CLOSE_ROLLOVER.png"), (460, 0))
    return img


def caption(sheet, text, x, y):
    d = ImageDraw.Draw(sheet)
    d.text((x, y), text, font=ImageFont.truetype(REGULAR, 14), fill=LABEL)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: contact_sheet.py OUTPUT.png")
    sheet = Image.new("RGBA", (1720, 2000), DESK)
    caption(sheet, "Main window (normal looks)", 20, 4)
    sheet.alpha_composite(window(), (20, 24))

    x, y = 20, 712
    caption(sheet, "Buttons x2: normal, rollover, pressed", x, y)
    y += 22
    for group in ("PLAY", "CLOSE", "MINIMIZE", "WARNING"):
        for look in ("NORMAL", "ROLLOVER", "DOWN"):
            img = zoom(asset(f"{group}_{look}.png"), 2)
            sheet.alpha_composite(img, (x, y))
            x += img.width + 10
        x += 24
    y += 96
    x = 20
    caption(sheet, "OPTIONS x2, and text buttons on BLANK_BUTTON x2 (133 and 200 wide): normal, rollover, pressed",
            x, y)
    y += 22
    for look in ("NORMAL", "ROLLOVER", "DOWN"):
        img = zoom(asset(f"OPTIONS_{look}.png"), 2)
        sheet.alpha_composite(img, (x, y))
        x += img.width + 10
    x += 14
    for look in ("normal", "rollover", "down"):
        img = zoom(text_button("MANAGE ACCOUNT", 0, look), 2)
        sheet.alpha_composite(img, (x, y))
        x += img.width + 10
    y += 70
    x = 20
    for look in ("normal", "rollover", "down"):
        img = zoom(text_button("REPAIR GAME FILES", 200, look), 2)
        sheet.alpha_composite(img, (x, y))
        x += img.width + 12
    y += 74
    x = 20
    img = zoom(asset("BLANK_BUTTON.png"), 4)
    caption(sheet, "BLANK_BUTTON x4", x, y)
    sheet.alpha_composite(img, (x, y + 20))
    x += img.width + 30
    caption(sheet, "Gear 128 and 40, check marks 1x-4x, unlock icon 1x/2x, app icon", x, y)
    sheet.alpha_composite(asset("SETTINGS_GEAR.png"), (x, y + 20))
    sheet.alpha_composite(asset("SETTINGS_GEAR.png").resize((40, 40), Image.LANCZOS), (x + 140, y + 20))
    cx = x + 200
    for name in ("CHECKMARK.png", "CHECKMARK@2x.png", "CHECKMARK@3x.png", "CHECKMARK@4x.png"):
        im = asset(name)
        bg = Image.new("RGBA", (im.width + 4, im.height + 4), (0xD9, 0xAD, 0x4A, 255))
        bg.alpha_composite(im, (2, 2))
        sheet.alpha_composite(bg, (cx, y + 20))
        cx += bg.width + 10
    for name in ("TOUCH_ID.png", "TOUCH_ID@2x.png"):
        im = asset(name)
        bg = Image.new("RGBA", (im.width + 8, im.height + 8), (16, 10, 6, 255))
        bg.alpha_composite(im, (4, 4))
        sheet.alpha_composite(bg, (cx, y + 20))
        cx += bg.width + 10
    sheet.alpha_composite(asset("AppIcon.png"), (cx + 10, y + 20))
    y += 290
    x = 20
    caption(sheet, "Release-notes popup", x, y)
    sheet.alpha_composite(popup(), (x, y + 20))
    x += 520
    caption(sheet, "Settings panel (corners of the popup art)", x, y)
    sheet.alpha_composite(settings_panel(300), (x, y + 20))
    caption(sheet, "Update window", x + 400, y)
    sheet.alpha_composite(update_window(), (x + 400, y + 20))
    caption(sheet, "NO_INTERNET_BG (half size)", x, y + 340)
    sheet.alpha_composite(asset("NO_INTERNET_BG.png").resize((500, 335), Image.LANCZOS), (x, y + 360))
    caption(sheet, "Settings panel, short", x + 520, y + 290)
    sheet.alpha_composite(settings_panel(200).crop((0, 0, 380, 200)), (x + 520, y + 310))
    sheet.convert("RGB").save(sys.argv[1])


if __name__ == "__main__":
    main()
