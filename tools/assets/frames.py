"""Frames of the launcher: the main window's frame artwork, the login frame,
the popup frame (release notes and settings) and the update window's frame.

Positions come from the window layout: the login form at (490, 220), the
news panel at (63, 180) sized 340 x 350, the status line across y 190..213,
the link buttons along y 585..615, the settings gear at (8, 594), the
window buttons at the top right (the top left on macOS) and the version
labels at (40, 58) and (40, 76).
"""

import numpy as np

from artlib import (
    BRASS,
    GOLD,
    Canvas,
    bead,
    blur,
    emboss,
    fbm,
    fill,
    metal,
    ramp,
    rgb,
    sd_box,
    sd_circle,
    shifted,
    smoothstep,
    text_mask,
    wood,
)
from widgets import sd_poly

DARK_FIELD = [(0.0, "#1d140c"), (1.0, "#120b06")]


def smin(a, b, k):
    """Smooth union of two distance fields with a fillet of about k px."""
    h = np.clip(0.5 + 0.5 * (b - a) / k, 0, 1)
    return b * (1 - h) + a * h - k * h * (1 - h)


def rivet(c, x, y, r=3.0, stops=GOLD):
    d = sd_circle(c.X, c.Y, x, y, r)
    cov = fill(d, 1.0)
    h = np.sqrt(np.clip(-d / r, 0, 1))
    c.paint(rgb("#0d0703"), fill(sd_circle(c.X, c.Y, x + 0.6, y + 0.9, r + 0.6), 1.0) * 0.7)
    c.paint(metal(emboss(h * r * 1.2, 1.0) * 1.5 - 0.35, stops, shine=0.6), cov)


def diamond(c, x, y, rx, ry, stops=GOLD):
    d = sd_poly(c.X, c.Y, [(x, y - ry), (x + rx, y), (x, y + ry), (x - rx, y)])
    cov = fill(d, 1.0)
    h = np.clip(-d / min(rx, ry), 0, 1)
    c.paint(rgb("#0d0703"), shifted(cov, 0, 1) * 0.6)
    c.paint(metal(emboss(h * 4.0, 1.0) * 1.5 - 0.3, stops, shine=0.5), cov)


def gold_line(c, x0, x1, y, width=1.2, fade=30.0):
    """A thin gilded rule that fades out at its ends."""
    X, Y = c.X, c.Y
    along = smoothstep(x0, x0 + fade, X) * smoothstep(x1, x1 - fade, X)
    cov = fill(np.abs(Y - y) - width / 2.0, 1.0) * along
    light = -np.clip((Y - y) / width, -1, 1) * 0.6
    c.paint(metal(light, GOLD), cov)


def gilded_text(c, text, font, cx, cy, spacing=0.0, emboss_px=1.4, shadow=0.8):
    m = text_mask(c.w, c.h, text, font, cx, cy, spacing=spacing)
    c.paint(rgb("#000000"), blur(shifted(m, 1, 2), 1.4) * shadow)
    h = blur(m, emboss_px) * 3.0
    light = emboss(h, 1.0)
    c.paint(metal(light * 1.5 - 0.1, GOLD, shine=0.5), m)
    return m


def corner_plate(c, x, y, sx, sy, size=30.0):
    """A brass corner bracket at (x, y), opening towards (sx, sy) = (+-1, +-1)."""
    X, Y = c.X, c.Y
    # An L of two bars with a rounded knuckle at the corner.
    t = 7.0
    bar1 = sd_box(X, Y, min(x, x + sx * size), min(y, y + sy * t), max(x, x + sx * size), max(y, y + sy * t), 2.5)
    bar2 = sd_box(X, Y, min(x, x + sx * t), min(y, y + sy * size), max(x, x + sx * t), max(y, y + sy * size), 2.5)
    knob = sd_circle(X, Y, x + sx * 6.0, y + sy * 6.0, 8.0)
    d = smin(smin(bar1, bar2, 3.0), knob, 3.0)
    cov = fill(d, 1.0)
    h = np.clip(-d / 3.0, 0, 1)
    c.paint(rgb("#0a0502"), blur(shifted(cov, 1, 2), 1.2) * 0.7)
    c.paint(metal(emboss(h * 3.0, 1.0) * 1.4 - 0.3, BRASS, shine=0.5), cov)
    rivet(c, x + sx * 6.0, y + sy * 6.0, 2.6)
    rivet(c, x + sx * (size - 5.0), y + sy * 3.5, 1.7)
    rivet(c, x + sx * 3.5, y + sy * (size - 5.0), 1.7)


# ------------------------------------------------------------- wood framing


def framed_window(w, h, radius, opening, seed, grain_period=None):
    """A wooden frame of size w x h around a dark opening.

    `opening` is (x0, y0, x1, y1, r). Returns the canvas and the distance
    fields of the outline and of the opening."""
    c = Canvas(w, h)
    X, Y = c.X, c.Y
    d_out = sd_box(X, Y, 0.0, 0.0, w, h, radius)
    ox0, oy0, ox1, oy1, orad = opening
    d_open = sd_box(X, Y, ox0, oy0, ox1, oy1, orad)
    outer = fill(d_out, 1.0)

    # Wood: grain along each side of the frame, mitred at the corners.
    horiz = wood(w, h, seed, period=grain_period, rings=7.0)
    vert = wood(w, h, seed + 1, vertical=True, rings=7.0)
    left = X - 0
    right = w - X
    top = Y - 0
    bottom = h - Y
    side_dist = np.minimum(left, right)
    cap_dist = np.minimum(top, bottom)
    use_vert = (side_dist < cap_dist).astype(float)
    wd = horiz * (1 - use_vert[..., None]) + vert * use_vert[..., None]
    # Bevel: the frame rounds off towards its outer edge and the opening.
    height = smoothstep(0.0, 6.0, -d_out) + smoothstep(0.0, 6.0, d_open) - 1.0
    shade = emboss(height * 4.0, 1.0)
    wd = wd * (0.80 + 0.45 * (shade[..., None] - 0.55))
    c.paint(np.clip(wd, 0, 1), outer)

    # Gold beads: along the outside and round the opening.
    cov, light = bead(d_out, -3.0, 1.8)
    c.paint(metal(light, GOLD, shine=0.4), cov * outer)
    cov, light = bead(d_open, 3.2, 2.0)
    c.paint(metal(light, GOLD, shine=0.4), cov)

    # The opening: a dark field with a soft inner shadow under the frame.
    field_cov = fill(d_open, 1.0)
    fine = 1.0 + (np.random.RandomState(seed + 9).rand(h, w) - 0.5) * 0.05
    field = ramp(np.full((h, w), 0.5), DARK_FIELD) * fine[..., None]
    c.paint(field, field_cov)
    inner_shadow = np.exp(-np.clip(-d_open, 0, None) / 6.0) * field_cov * 0.7
    c.paint(rgb("#050302"), inner_shadow)
    c.cut(outer)
    return c, d_out, d_open


# ------------------------------------------------------------------ popups


def popup_frame(fonts):
    """The release-notes popup and settings panel frame, 500 x 580.

    The settings panel paints only the four corners of this picture (each
    190 px wide and half its height tall), so the frame's sides are plain
    along their length and its ornaments sit in the corners."""
    w, h = 500, 580
    c, d_out, d_open = framed_window(w, h, 18.0, (30.0, 30.0, 480.0, 555.0, 6.0), 501, grain_period=120)
    for x, y, sx, sy in ((6, 6, 1, 1), (w - 6, 6, -1, 1), (6, h - 6, 1, -1), (w - 6, h - 6, -1, -1)):
        corner_plate(c, x, y, sx, sy, size=34.0)
    return c


def update_frame(fonts):
    """The update window: a frame with the game's name over the status lines."""
    w, h = 520, 250
    c, d_out, d_open = framed_window(w, h, 18.0, (20.0, 20.0, 500.0, 230.0, 8.0), 601)
    for x, y, sx, sy in ((6, 6, 1, 1), (w - 6, 6, -1, 1), (6, h - 6, 1, -1), (w - 6, h - 6, -1, -1)):
        corner_plate(c, x, y, sx, sy, size=30.0)
    # A warm glow behind the title.
    glow = np.exp(-np.hypot((c.X - w / 2) / 170.0, (c.Y - 68) / 40.0) ** 2)
    c.add_light(rgb("#6b3f14"), glow * 0.35 * fill(d_open))
    gilded_text(c, "VELMORA", fonts.b(46), w / 2.0, 68.0, spacing=7.0)
    # A rule with a jewel under the title.
    gold_line(c, 130, 245, 108.0)
    gold_line(c, 275, 390, 108.0)
    diamond(c, w / 2.0, 108.0, 9.0, 5.5)
    return c


# ---------------------------------------------------------------- login form


def login_frame():
    w, h = 366, 101
    c = Canvas(w, h)
    X, Y = c.X, c.Y
    d = sd_box(X, Y, 0.0, 0.0, w, h, 12.0)
    outer = fill(d, 1.0)
    wd = wood(w, h, 701, rings=6.0)
    height = smoothstep(0.0, 5.0, -d)
    shade = emboss(height * 4.0, 1.0)
    wd = wd * (0.85 + 0.45 * (shade[..., None] - 0.6))
    c.paint(np.clip(wd, 0, 1), outer)
    cov, light = bead(d, -2.6, 1.6)
    c.paint(metal(light, GOLD, shine=0.4), cov * outer)
    # Inner panel of dark leather.
    d_in = sd_box(X, Y, 7.0, 7.0, w - 7.0, h - 7.0, 7.0)
    inner = fill(d_in, 1.0)
    leather = ramp(fbm(w, h, 3, 3, 702, 3), [(0.0, "#160e08"), (1.0, "#261a10")])
    c.paint(leather, inner)
    c.paint(rgb("#050302"), np.exp(-np.clip(-d_in, 0, None) / 3.0) * inner * 0.6)
    cov, light = bead(d_in, 1.6, 1.3)
    c.paint(metal(light * 0.8, GOLD, shine=0.3), cov)
    # Sunken wells behind the username and password fields.
    for y0 in (13.0, 54.0):
        dw = sd_box(X, Y, 21.0, y0, 239.0, y0 + 33.0, 6.0)
        well = fill(dw, 1.0)
        c.paint(rgb("#0a0604"), well)
        # Shadow along the top inside edge, a light lip along the bottom outside.
        c.paint(rgb("#000000"), well * np.exp(-np.clip(-dw, 0, None) / 2.5) * smoothstep(y0 + 20, y0 + 2, Y) * 0.8)
        lip = fill(np.abs(dw - 0.8) - 0.6, 1.0) * smoothstep(y0 + 18, y0 + 33, Y)
        c.paint(rgb("#8a6a36"), lip * 0.7)
        edge = fill(np.abs(dw - 0.2) - 0.5, 1.0) * smoothstep(y0 + 22, y0 + 6, Y)
        c.paint(rgb("#3a2a16"), edge * 0.8)
    # Rivets in the corners of the wooden rim.
    for x, y in ((5.0, 5.0), (w - 5.0, 5.0), (5.0, h - 5.0), (w - 5.0, h - 5.0)):
        rivet(c, x, y, 2.0)
    c.cut(outer)
    return c


# ------------------------------------------------------- main window frame

WIN_W, WIN_H = 1001, 670
BORDER = 16.0


def background_art(fonts):
    """The main window's frame artwork: opaque frame, plaques, the news panel's
    surround and the button bar; a fully transparent middle and outer
    corners, through which the background picture shows."""
    w, h = WIN_W, WIN_H
    c = Canvas(w, h)
    X, Y = c.X, c.Y
    d_win = sd_box(X, Y, 0.0, 0.0, w, h, 16.0)
    window = fill(d_win, 1.0)

    # Opaque regions, as distance fields (negative inside), smoothly joined.
    d_band = -BORDER - d_win
    d_tl = sd_box(X, Y, -40.0, -40.0, 262.0, 108.0, 22.0)
    d_tr = sd_box(X, Y, 878.0, -40.0, w + 40.0, 68.0, 20.0)
    d_title = sd_box(X, Y, 388.0, -40.0, 613.0, 60.0, 20.0)
    d_bar = sd_box(X, Y, -40.0, 566.0, w + 40.0, h + 40.0, 4.0)
    d_frame = smin(smin(smin(smin(d_band, d_tl, 10.0), d_tr, 10.0), d_title, 10.0), d_bar, 10.0)
    d_news = sd_box(X, Y, 47.0, 164.0, 419.0, 546.0, 10.0)
    d_tab = sd_box(X, Y, 113.0, 140.0, 353.0, 174.0, 9.0)
    d_panel = smin(d_news, d_tab, 6.0)
    d_all = np.minimum(d_frame, d_panel)
    opaque = fill(d_all, 1.0) * window

    # Wood everywhere that is opaque; the grain runs along the long pieces.
    horiz = wood(w, h, 801, rings=8.0)
    vert = wood(w, h, 802, vertical=True, rings=8.0)
    sides = ((X < BORDER + 2) | (X > w - BORDER - 2)) & (Y > 108) & (Y < 566)
    wd = np.where(sides[..., None], vert, horiz)
    # Rounded bevel towards every edge that faces the picture.
    height = smoothstep(0.0, 7.0, -d_all) + smoothstep(0.0, 4.0, -d_win) - 1.0
    shade = emboss(height * 4.0, 1.0)
    wd = wd * (0.82 + 0.45 * (shade[..., None] - 0.58))
    c.paint(np.clip(wd, 0, 1), opaque)

    # Gold beads: round the window's outside and along every inner edge.
    cov, light = bead(d_win, -3.0, 1.8)
    c.paint(metal(light, GOLD, shine=0.4), cov * window)
    cov, light = bead(d_frame, -2.6, 2.0)
    c.paint(metal(light, GOLD, shine=0.45), cov * window)
    cov, light = bead(d_panel, -2.6, 2.0)
    c.paint(metal(light, GOLD, shine=0.45), cov)

    # The news panel's inner field (covered by the news page when it loads).
    d_field = sd_box(X, Y, 61.0, 178.0, 405.0, 532.0, 4.0)
    field = fill(d_field, 1.0)
    c.paint(ramp(np.full((h, w), 0.5), DARK_FIELD), field)
    c.paint(rgb("#050302"), np.exp(-np.clip(-d_field, 0, None) / 5.0) * field * 0.7)
    cov, light = bead(d_field, 1.8, 1.2)
    c.paint(metal(light * 0.8, GOLD, shine=0.3), cov)
    for x, y in ((54.0, 171.0), (412.0, 171.0), (54.0, 539.0), (412.0, 539.0)):
        rivet(c, x, y, 2.6)
    # The panel's heading.
    heading = fonts.b(13)
    m = text_mask(w, h, "TIDINGS OF THE REALM", heading, 233.0, 156.0, spacing=1.2)
    c.paint(rgb("#000000"), blur(shifted(m, 0, 1), 0.7) * 0.8)
    c.paint(rgb("#e2c283"), m)
    half = heading.advance("TIDINGS OF THE REALM", 1.2) / 2.0 + 10.0
    diamond(c, 233.0 - half, 156.0, 4.0, 3.0)
    diamond(c, 233.0 + half, 156.0, 4.0, 3.0)

    # The title plaque.
    title = fonts.b(30)
    gilded_text(c, "VELMORA", title, w / 2.0, 30.0, spacing=4.0, emboss_px=1.1)
    half = title.advance("VELMORA", 4.0) / 2.0 + 13.0
    diamond(c, w / 2.0 - half, 30.0, 5.0, 3.5)
    diamond(c, w / 2.0 + half, 30.0, 5.0, 3.5)

    # The button bar: a sunken rail behind the links and a rule above it.
    d_rail = sd_box(X, Y, 60.0, 578.0, 878.0, 622.0, 10.0)
    rail = fill(d_rail, 1.0)
    c.paint(rgb("#0e0804"), rail * 0.55)
    c.paint(rgb("#000000"), rail * np.exp(-np.clip(-d_rail, 0, None) / 3.0) * smoothstep(600, 580, Y) * 0.6)
    lip = fill(np.abs(d_rail - 0.8) - 0.6, 1.0) * smoothstep(600, 622, Y)
    c.paint(rgb("#9a7640"), lip * 0.6)
    # The motto under the rail, cut into the wood and gilded.
    motto = fonts.r(12)
    m = text_mask(w, h, "FORTUNE FAVOURS THE BOLD", motto, 469.0, 641.0, spacing=2.2)
    c.paint(rgb("#000000"), shifted(m, 0, -1) * 0.7)
    c.paint(rgb("#a9874c"), m)
    half = motto.advance("FORTUNE FAVOURS THE BOLD", 2.2) / 2.0
    gold_line(c, 469.0 - half - 90.0, 469.0 - half - 14.0, 641.0, width=1.0, fade=30)
    gold_line(c, 469.0 + half + 14.0, 469.0 + half + 90.0, 641.0, width=1.0, fade=30)
    diamond(c, 469.0 - half - 9.0, 641.0, 3.0, 2.2)
    diamond(c, 469.0 + half + 9.0, 641.0, 3.0, 2.2)

    # Brass corners at the bottom of the window.
    corner_plate(c, 7.0, h - 7.0, 1, -1, size=26.0)
    corner_plate(c, w - 7.0, h - 7.0, -1, -1, size=26.0)
    # Rivets along the plaques.
    for x, y in ((250.0, 14.0), (890.0, 14.0)):
        rivet(c, x, y, 2.4)

    c.cut(opaque)
    # The middle and the corners must be fully transparent: clear anything
    # below the lowest visible coverage.
    clear = c.a < 1.0 / 255.0
    c.a[clear] = 0.0
    c.rgb[clear] = 0.0
    return c
