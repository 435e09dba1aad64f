#!/usr/bin/python3
"""Draws every picture of the launcher's built-in resources, its icon file
and its click sound into assets/.

Run after make_fonts.py (the captions drawn into the art use the display
font):  /usr/bin/python3 tools/assets/make_assets.py
Needs: python3-pil, python3-numpy. The output is the same, byte for byte, on
every run: all noise comes from fixed seeds.
"""

import io
import os
import struct
import sys
import wave

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# Leave no compiled caches in the source tree.
sys.dont_write_bytecode = True

import frames  # noqa: E402
import widgets  # noqa: E402
import scene  # noqa: E402
from artlib import save_png  # noqa: E402
from widgets import DOWN, NORMAL, ROLLOVER  # noqa: E402

REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
ASSETS = os.path.join(REPO, "assets")

# Every picture with its size in pixels.
PICTURES = {
    "AppIcon.png": (256, 256),
    "BACKGROUND_ART.png": (1001, 670),
    "DEFAULT_BACKGROUND.png": (1001, 670),
    "NO_INTERNET_BG.png": (1001, 670),
    "BACKGROUND_NEWS_POPUP.png": (500, 580),
    "LOGIN_FRAME.png": (366, 101),
    "UPDATE_FRAME.png": (520, 250),
    "BLANK_BUTTON.png": (133, 30),
    "PLAY_NORMAL.png": (100, 38),
    "PLAY_ROLLOVER.png": (100, 38),
    "PLAY_DOWN.png": (100, 38),
    "CLOSE_NORMAL.png": (28, 28),
    "CLOSE_ROLLOVER.png": (28, 28),
    "CLOSE_DOWN.png": (28, 28),
    "MINIMIZE_NORMAL.png": (28, 28),
    "MINIMIZE_ROLLOVER.png": (28, 28),
    "MINIMIZE_DOWN.png": (28, 28),
    "OPTIONS_NORMAL.png": (133, 30),
    "OPTIONS_ROLLOVER.png": (133, 30),
    "OPTIONS_DOWN.png": (133, 30),
    "WARNING_NORMAL.png": (40, 40),
    "WARNING_ROLLOVER.png": (40, 40),
    "WARNING_DOWN.png": (40, 40),
    "SETTINGS_GEAR.png": (128, 128),
    "CHECKMARK.png": (11, 11),
    "CHECKMARK@2x.png": (22, 22),
    "CHECKMARK@3x.png": (33, 33),
    "CHECKMARK@4x.png": (44, 44),
    "TOUCH_ID.png": (20, 20),
    "TOUCH_ID@2x.png": (40, 40),
}

LOOKS = {"NORMAL": NORMAL, "ROLLOVER": ROLLOVER, "DOWN": DOWN}

CLICK_FRAMES = 3918
CLICK_RATE = 48000


def draw_pictures(fonts):
    out = {}
    out["DEFAULT_BACKGROUND.png"] = scene.make(night=False)
    out["NO_INTERNET_BG.png"] = scene.make(night=True)
    out["BACKGROUND_ART.png"] = frames.background_art(fonts)
    out["BACKGROUND_NEWS_POPUP.png"] = frames.popup_frame(fonts)
    out["UPDATE_FRAME.png"] = frames.update_frame(fonts)
    out["LOGIN_FRAME.png"] = frames.login_frame()
    out["BLANK_BUTTON.png"] = widgets.blank_plate()
    for suffix, look in LOOKS.items():
        out[f"PLAY_{suffix}.png"] = widgets.play_button(fonts, look)
        out[f"CLOSE_{suffix}.png"] = widgets.round_button("close", look)
        out[f"MINIMIZE_{suffix}.png"] = widgets.round_button("minimize", look)
        out[f"OPTIONS_{suffix}.png"] = widgets.text_button(fonts, "DISPLAY OPTIONS", look)
        out[f"WARNING_{suffix}.png"] = widgets.warning_button(look)
    out["SETTINGS_GEAR.png"] = widgets.gear()
    out["CHECKMARK.png"] = widgets.checkmark(11)
    for k in (2, 3, 4):
        out[f"CHECKMARK@{k}x.png"] = widgets.checkmark(11 * k)
    out["TOUCH_ID.png"] = widgets.touch_id(20)
    out["TOUCH_ID@2x.png"] = widgets.touch_id(40)
    out["AppIcon.png"] = widgets.app_icon(fonts)
    return out


def png_bytes(img):
    buf = io.BytesIO()
    img.save(buf, format="PNG", compress_level=9, optimize=False)
    return buf.getvalue()


def write_ico(png, path):
    """A Windows icon holding one 256 x 256, 32-bit image stored as PNG."""
    header = struct.pack("<HHH", 0, 1, 1)
    # Width and height 0 mean 256; no palette; one plane; 32 bits per pixel.
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), 6 + 16)
    with open(path, "wb") as f:
        f.write(header + entry + png)


def click_samples():
    """A short wooden click with a brassy ring, about 82 ms long."""
    n = CLICK_FRAMES
    t = np.arange(n) / CLICK_RATE
    rs = np.random.RandomState(9001)
    noise = rs.randn(n)
    # The strike: a burst of bright noise that dies within two milliseconds.
    burst = np.diff(noise, prepend=0.0) * np.exp(-t / 0.0011)
    # The body: a few damped partials of a small wooden knob in a brass collar.
    partials = [(640.0, 0.40, 0.016, 0.3), (1870.0, 0.55, 0.009, 1.1), (3120.0, 0.30, 0.005, 2.0),
                (5230.0, 0.16, 0.0025, 0.7)]
    body = sum(a * np.sin(2 * np.pi * f * t + ph) * np.exp(-t / tau) for f, a, tau, ph in partials)
    attack = 1.0 - np.exp(-t / 0.00015)
    sig = (0.45 * burst + body) * attack
    # Fade the tail to silence so the sound never ends on a step.
    tail = np.ones(n)
    k = n // 4
    tail[-k:] = 0.5 + 0.5 * np.cos(np.linspace(0, np.pi, k))
    sig = sig * tail
    sig = sig / np.max(np.abs(sig)) * 0.78
    left = sig
    # The right channel hears it a fraction of a millisecond later, a touch softer.
    right = np.concatenate([np.zeros(7), sig[:-7]]) * 0.93
    frames_ = np.stack([left, right], axis=1)
    return np.clip(np.round(frames_ * 32767.0), -32768, 32767).astype("<i2")


def write_click(path):
    data = click_samples()
    assert data.shape == (CLICK_FRAMES, 2)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(CLICK_RATE)
        w.writeframes(data.tobytes())


def main():
    fonts = widgets.Fonts(os.path.join(ASSETS, "CaslonAntique.ttf"), os.path.join(ASSETS, "CaslonAntique-Bold.ttf"))
    for f in (fonts.regular, fonts.bold):
        if not os.path.exists(f):
            sys.exit(f"{f} is missing: run make_fonts.py first")
    pictures = draw_pictures(fonts)
    if set(pictures) != set(PICTURES):
        sys.exit(f"drawn pictures differ from the list: {sorted(set(pictures) ^ set(PICTURES))}")
    for name, canvas in sorted(pictures.items()):
        img = canvas.image()
        if img.mode != "RGBA" or img.size != PICTURES[name]:
            sys.exit(f"{name}: {img.mode} {img.size}, expected RGBA {PICTURES[name]}")
        save_png(img, os.path.join(ASSETS, name))
    with open(os.path.join(ASSETS, "AppIcon.png"), "rb") as f:
        write_ico(f.read(), os.path.join(ASSETS, "AppIcon.ico"))
    write_click(os.path.join(ASSETS, "click.wav"))
    # Sanity: the files read back as what was meant.
    for name, size in PICTURES.items():
        with Image.open(os.path.join(ASSETS, name)) as im:
            assert im.mode == "RGBA" and im.size == size, name


if __name__ == "__main__":
    main()
