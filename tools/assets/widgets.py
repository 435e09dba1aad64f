"""Buttons, icons and small frames of the launcher, in one style: dark wood,
worn gold and brass, light gold lettering."""

import numpy as np

from artlib import (
    BRASS,
    GOLD,
    Canvas,
    Font,
    band,
    bead,
    blur,
    emboss,
    fbm,
    fill,
    metal,
    poly_mask,
    ramp,
    rgb,
    sd_box,
    sd_circle,
    sd_polyline,
    sd_segment,
    shifted,
    smoothstep,
    text_mask,
    wood,
)

NORMAL, ROLLOVER, DOWN = "normal", "rollover", "down"

TEXT_GOLD = rgb("#d9b67b")
INK = rgb("#24160a")


class Fonts:
    def __init__(self, regular, bold):
        self.regular = regular
        self.bold = bold

    def r(self, size):
        return Font(self.regular, size)

    def b(self, size):
        return Font(self.bold, size)


def sd_poly(X, Y, pts):
    """Signed distance to a convex polygon given clockwise on screen."""
    d = sd_polyline(X, Y, list(pts) + [pts[0]])
    inside = np.ones(X.shape, dtype=bool)
    for (ax, ay), (bx, by) in zip(pts, list(pts[1:]) + [pts[0]]):
        inside &= (bx - ax) * (Y - ay) - (by - ay) * (X - ax) >= 0
    return np.where(inside, -d, d)


def engraved_text(c, mask, ink, light, depth=1):
    """Letters cut into a surface: a light edge below, the ink above."""
    c.paint(light, shifted(mask, 0, depth) * 0.55)
    c.paint(ink, mask)


def raised_text(c, mask, color, shadow=rgb("#0b0603"), depth=1):
    c.paint(shadow, blur(shifted(mask, 0, depth), 0.7) * 0.9)
    c.paint(color, mask)


# ------------------------------------------------------------- blank plate

PLATE_W, PLATE_H, CAP = 133, 30, 24


def blank_plate(w=PLATE_W, h=PLATE_H):
    """A dark plate in a worn gold frame with curved corners."""
    c = Canvas(w, h)
    X, Y = c.X, c.Y
    d = sd_box(X, Y, 0.4, 0.4, w - 0.4, h - 0.4, 8.0)
    outer = fill(d, 1.4)
    # Worn gold shows mostly at the corners, where hands touch the plate.
    corner = np.maximum(
        np.exp(-np.hypot(np.minimum(X, w - X), np.minimum(Y, h - Y)) / 7.0), 0
    )
    wear = np.clip(fbm(w, h, 4, 4, 101, 3) - 0.3, 0, 1) * (0.35 + corner * 1.6)
    cov, light = bead(d, -2.1, 1.7)
    frame_col = metal(light * 0.85 - 0.08, GOLD, wear=wear, shine=0.3)
    # Base: a dark rim all round so that the soft edge reads on any ground.
    c.paint(rgb("#1a1007"), outer)
    # The plate: warm near-black with a gentle top-to-bottom fall-off.
    t = np.clip((Y - 3) / (h - 6), 0, 1)
    plate = ramp(t, [(0.0, "#35261a"), (0.45, "#24180f"), (1.0, "#150d07")])
    inner = fill(d + 3.6, 1.0)
    c.paint(plate, inner)
    # A faint inner glow under the top edge and a dark line above the bottom.
    c.add_light(rgb("#ffdca0"), np.exp(-np.abs(Y - 5.2) / 1.2) * 0.10 * inner)
    c.paint(rgb("#000000"), fill(d + 3.6, 1.0) * np.exp(-np.abs(d + 4.2) / 0.9) * 0.45)
    c.paint(frame_col, cov * outer)
    c.cut(outer)
    # Columns between the caps are the stretchable middle: make every one of
    # them the same, so stretching never shows a pattern.
    mid = w // 2
    c.rgb[:, CAP : w - CAP] = c.rgb[:, mid : mid + 1]
    c.a[:, CAP : w - CAP] = c.a[:, mid : mid + 1]
    return c


ROLLOVER_TINT = (np.array([255, 245, 225]) / 255.0, 48 / 255.0)
DOWN_TINT = (np.array([5, 2, 0]) / 255.0, 128 / 255.0)


def tint(c, color_alpha):
    """Blends a colour over every opaque pixel, keeping alpha (SourceAtop)."""
    color, alpha = color_alpha
    c.rgb = c.rgb * (1 - alpha) + color[None, None, :] * alpha * c.a[..., None]


def text_button(fonts, text, look):
    """A text button as the launcher draws it on the blank plate."""
    c = blank_plate()
    if look == ROLLOVER:
        tint(c, ROLLOVER_TINT)
    elif look == DOWN:
        tint(c, DOWN_TINT)
    m = text_mask(c.w, c.h, text, fonts.r(13), c.w / 2.0, c.h / 2.0, spacing=0.25)
    c.paint(rgb("#000000"), blur(shifted(m, 0, 1), 0.6) * 0.6)
    c.paint(TEXT_GOLD if look != ROLLOVER else rgb("#ecd39c"), m)
    return c


# -------------------------------------------------------------- Play button


def play_button(fonts, look):
    w, h = 100, 38
    c = Canvas(w, h)
    X, Y = c.X, c.Y
    d = sd_box(X, Y, 1.0, 1.0, w - 1.0, h - 1.0, 10.0)
    outer = fill(d, 1.2)
    pressed = look == DOWN
    # A dark rim, then a gold plate with a rounded bevel.
    c.paint(rgb("#1c1005"), outer)
    inner_d = d + 2.0
    height = smoothstep(0.0, 7.0, -inner_d)
    if pressed:
        height = 1.0 - 0.6 * height
    shade = emboss(height * 5.0, 1.0)
    t = np.clip((Y - 2) / (h - 4), 0, 1)
    if look == NORMAL:
        base = 0.70 - 0.22 * t
    elif look == ROLLOVER:
        base = 0.82 - 0.20 * t
    else:
        base = 0.48 + 0.12 * t
    v = base + 0.28 * (shade - 0.66)
    wear = np.clip(fbm(w, h, 6, 6, 211, 3) - 0.5, 0, 1) * 0.4
    col = ramp(np.clip(v - wear * 0.2, 0, 1), GOLD)
    c.paint(col, fill(inner_d, 1.0))
    # A bright ring just inside the rim, dimmer when pressed.
    cov, light = bead(d, -1.4, 1.1)
    c.paint(metal(light * (0.6 if pressed else 1.0), GOLD), cov * outer * 0.8)
    if look == ROLLOVER:
        # Warm light swelling from the middle of the plate.
        glow = np.exp(-np.hypot((X - w / 2) / 40.0, (Y - h / 2) / 14.0) ** 2)
        c.add_light(rgb("#fff0c0"), glow * 0.35 * fill(inner_d))
    if pressed:
        # Shadow of the rim on the sunken plate.
        c.paint(rgb("#140a02"), fill(inner_d) * np.exp(-np.clip(-inner_d, 0, None) / 2.0) * 0.55)
    dy = 1 if pressed else 0
    m = text_mask(w, h, "PLAY", fonts.b(19), w / 2.0, h / 2.0 + dy, spacing=3.0)
    ink = rgb("#2b1906") if not pressed else rgb("#1e1004")
    engraved_text(c, m, ink, rgb("#fbe7b0") if not pressed else rgb("#c9a45a"))
    c.cut(outer)
    return c


# ------------------------------------------------------ round window buttons


def round_button(kind, look):
    s = 28
    c = Canvas(s, s)
    X, Y = c.X, c.Y
    cx = cy = s / 2.0
    d = sd_circle(X, Y, cx, cy, 12.8)
    outer = fill(d, 1.1)
    pressed = look == DOWN
    hot = look == ROLLOVER
    c.paint(rgb("#140b04"), outer)
    # Brass ring.
    cov, light = bead(d, -2.2, 2.0)
    if pressed:
        light = -light * 0.6
    ring = metal(light + (0.18 if hot else 0.0), BRASS if not hot else GOLD, shine=0.4)
    # Inner face: dark, with a faint ember when the pointer is over the close button.
    inner = fill(d + 4.0, 1.0)
    r = np.hypot(X - cx, Y - cy)
    face = ramp(np.clip((Y - 4) / 20.0, 0, 1), [(0, "#2f2115"), (1, "#120a05")])
    if pressed:
        face = face * 0.7
    c.paint(face, inner)
    if hot:
        ember = rgb("#a8321e") if kind == "close" else rgb("#b3863a")
        c.paint(ember, inner * np.exp(-(r / 7.0) ** 2) * 0.55)
    c.paint(ring, cov * outer)
    # The sign.
    oy = 1.0 if pressed else 0.0
    if kind == "close":
        k = 4.1
        g = np.minimum(
            sd_segment(X, Y, cx - k, cy - k + oy, cx + k, cy + k + oy),
            sd_segment(X, Y, cx - k, cy + k + oy, cx + k, cy - k + oy),
        )
    else:
        g = sd_segment(X, Y, cx - 4.6, cy + 0.5 + oy, cx + 4.6, cy + 0.5 + oy)
    sign = fill(g - 1.15, 1.0)
    col = rgb("#e3c47f") if look == NORMAL else (rgb("#fff1c4") if hot else rgb("#a88a4f"))
    c.paint(rgb("#000000"), shifted(sign, 0, 1) * 0.6 * inner)
    c.paint(col, sign)
    if hot:
        c.add_light(rgb("#ffe2a0"), blur(sign, 1.4) * 0.5 * inner)
    c.cut(outer)
    return c


# ------------------------------------------------------------ warning button


def warning_button(look):
    s = 40
    c = Canvas(s, s)
    X, Y = c.X, c.Y
    pressed = look == DOWN
    hot = look == ROLLOVER
    tri = [(20.0, 3.5), (37.0, 34.5), (3.0, 34.5)]
    d = sd_poly(X, Y, tri) - 2.2
    outer = fill(d, 1.1)
    c.paint(rgb("#170c04"), outer)
    inner = fill(d + 3.8, 1.0)
    face = ramp(np.clip((Y - 8) / 26.0, 0, 1), [(0, "#5a2a12"), (1, "#2a1107")])
    if hot:
        face = ramp(np.clip((Y - 8) / 26.0, 0, 1), [(0, "#7c3a16"), (1, "#3c180a")])
    if pressed:
        face = face * 0.65
    c.paint(face, inner)
    cov, light = bead(d, -2.0, 1.8)
    if pressed:
        light = -light * 0.6
    c.paint(metal(light + (0.15 if hot else 0.0), GOLD), cov * outer)
    oy = 1.0 if pressed else 0.0
    bar = fill(sd_segment(X, Y, 20, 14.5 + oy, 20, 24.5 + oy) - 1.7, 1.0)
    dot = fill(sd_circle(X, Y, 20, 29.2 + oy, 1.9), 1.0)
    sign = np.maximum(bar, dot)
    col = rgb("#f0cf7e") if look == NORMAL else (rgb("#fff3c8") if hot else rgb("#b08d4c"))
    c.paint(rgb("#000000"), shifted(sign, 0, 1) * 0.6)
    c.paint(col, sign)
    if hot:
        c.add_light(rgb("#ffd27a"), blur(sign, 2.0) * 0.6 * inner)
    c.cut(outer)
    return c


# -------------------------------------------------------------- settings gear


def gear(size=128):
    ss = 4
    s = size
    c = Canvas(s, s)
    X, Y = c.X, c.Y
    cx = cy = s / 2.0
    teeth = 10
    r_out, r_root = 60.0, 47.0
    pts = []
    for i in range(teeth * 16):
        a = 2 * np.pi * i / (teeth * 16)
        phase = (i % 16) / 16.0
        # Trapezoid teeth: flat top, sloped flanks, flat root.
        if phase < 0.30:
            rr = r_out
        elif phase < 0.45:
            rr = r_out - (r_out - r_root) * (phase - 0.30) / 0.15
        elif phase < 0.85:
            rr = r_root
        else:
            rr = r_root + (r_out - r_root) * (phase - 0.85) / 0.15
        pts.append((cx + rr * np.cos(a - 0.15), cy + rr * np.sin(a - 0.15)))
    body = poly_mask(s, s, [pts], ss)
    r = np.hypot(X - cx, Y - cy)
    hole = fill(r - 13.0, 1.0)  # 1 inside the hole
    body = body * (1 - hole)
    height = blur(body, 2.2) * 3.0
    # A sunken ring between rim and hub, and a raised hub.
    groove = np.exp(-(((r - 33.0) / 6.0) ** 2))
    hub = smoothstep(24.0, 20.0, r)
    height = height - groove * 1.2 + hub * 0.8
    light = emboss(height * 2.0, 1.0)
    wear = np.clip(fbm(s, s, 10, 10, 307, 3) - 0.5, 0, 1)
    col = metal(light * 2.0 - 0.55, BRASS, wear=wear, shine=0.55)
    c.paint(col, body)
    c.cut(body)
    return c


# ----------------------------------------------------------------- small icons


def checkmark(size):
    c = Canvas(size, size)
    k = size / 11.0
    pts = [(2.2 * k, 5.8 * k), (4.6 * k, 8.2 * k), (9.0 * k, 2.9 * k)]
    d = sd_polyline(c.X, c.Y, pts)
    c.paint(rgb("#20130a"), fill(d - 0.95 * k, 1.0))
    return c


def touch_id(size):
    c = Canvas(size, size)
    k = size / 20.0
    X, Y = c.X / k, c.Y / k
    cx, cy = 10.0, 10.6
    dx, dy = X - cx, (Y - cy) * 0.86
    r = np.hypot(dx, dy)
    ang = np.degrees(np.arctan2(dy, dx)) % 360.0  # 90 is straight down
    lw = 0.62
    mask = np.zeros_like(r)
    rings = [
        (2.0, [(185, 380)]),
        (4.2, [(150, 400)]),
        (6.4, [(165, 395)]),
        (8.6, [(195, 345)]),
    ]
    for radius, spans in rings:
        ring = fill(np.abs(r - radius) - lw, 1.0 / k)
        on = np.zeros_like(r)
        for a0, a1 in spans:
            aa = np.where(ang < a0, ang + 360, ang)
            on = np.maximum(on, ((aa >= a0) & (aa <= a1)).astype(float))
        mask = np.maximum(mask, ring * on)
    # The core of the print runs down from the middle.
    mask = np.maximum(mask, fill(sd_segment(X, Y, cx, cy + 1.0, cx, cy + 4.2) - lw, 1.0 / k))
    # Round the ends a little by softening.
    mask = np.clip(blur(mask, 0.25 * k) * 1.15, 0, 1)
    c.paint(rgb("#d9b67b"), mask)
    return c


def app_icon(fonts, s=256):
    c = Canvas(s, s)
    X, Y = c.X, c.Y
    cx = cy = s / 2.0
    r = np.hypot(X - cx, Y - cy)
    d = r - 124.0
    outer = fill(d, 1.2)
    c.paint(rgb("#140b04"), outer)
    # Outer gold rim.
    cov, light = bead(d, -5.0, 5.0)
    c.paint(metal(light, GOLD, shine=0.5), cov)
    # A band of dark wood set with studs.
    woodband = band(d, -26.0, -10.0)
    wd = wood(s, s, 401, rings=9.0)
    c.paint(wd, woodband)
    for i in range(24):
        a = 2 * np.pi * i / 24
        sx, sy = cx + 106.0 * np.cos(a), cy + 106.0 * np.sin(a)
        sd = sd_circle(X, Y, sx, sy, 3.2)
        stud_cov = fill(sd, 1.0)
        h = np.clip(-sd / 3.2, 0, 1)
        c.paint(metal(emboss(np.sqrt(h) * 4.0, 1.0) * 1.4 - 0.3, GOLD), stud_cov)
    cov, light = bead(d, -28.0, 2.4)
    c.paint(metal(light, GOLD), cov)
    # The field: a night sky deepening towards its rim.
    field = fill(d + 30.0, 1.0)
    fcol = ramp(np.clip(r / 96.0, 0, 1), [(0, "#27375f"), (0.7, "#152039"), (1, "#0a0f1e")])
    c.paint(fcol, field)
    # An eight-pointed star behind the letter.
    star = []
    for i in range(16):
        a = -np.pi / 2 + 2 * np.pi * i / 16
        rr = 86.0 if i % 4 == 0 else (58.0 if i % 2 == 0 else 20.0)
        star.append((cx + rr * np.cos(a), cy + rr * np.sin(a)))
    st = poly_mask(s, s, [star]) * field
    st_light = emboss(blur(st, 1.5) * 3.0, 1.0)
    c.paint(metal(st_light * 1.2 - 0.45, BRASS), st * 0.55)
    # The letter V, gilded and raised.
    m = text_mask(s, s, "V", fonts.b(150), cx, cy + 2.0)
    c.paint(rgb("#000000"), blur(shifted(m, 3, 5), 3.0) * 0.75 * field)
    hv = blur(m, 1.6) * 4.0
    lv = emboss(hv, 1.0)
    c.paint(metal(lv * 1.5 - 0.15, GOLD, shine=0.6), m)
    return c
