"""The launcher's built-in background pictures: a lake below a castle at
dusk (DEFAULT_BACKGROUND) and the same place at night (NO_INTERNET_BG).

The window lays its frame artwork over these, with the news panel on the left
and the login form on the upper right, so the scene keeps its light and
detail in the lower middle and stays dark where text is drawn over it.
"""

import numpy as np

from artlib import (
    Canvas,
    blur,
    fbm,
    noise1d,
    poly_mask,
    ramp,
    rgb,
    smoothstep,
)

W, H = 1001, 670
HORIZON = 446


class Mood:
    def __init__(self, night):
        self.night = night
        if night:
            self.sky = [
                (0.00, "#05060f"),
                (0.30, "#0a0d20"),
                (0.62, "#141a36"),
                (0.84, "#223052"),
                (1.00, "#3b4a6e"),
            ]
            self.sun = rgb("#e8ecf6")
            self.glow = rgb("#8fa6d8")
            self.sun_pos = (806.0, 112.0)
            self.mountains = ["#2b3552", "#1d243d", "#12172a", "#0b0e1b"]
            self.cloud_dark = rgb("#171c33")
            self.cloud_lit = rgb("#5d6d96")
            self.window = rgb("#f3b35c")
            self.stars = 1.0
        else:
            self.sky = [
                (0.00, "#0b1030"),
                (0.30, "#1f2250"),
                (0.52, "#47305f"),
                (0.70, "#8a3f5e"),
                (0.84, "#d0644e"),
                (0.94, "#f29a56"),
                (1.00, "#ffcf84"),
            ]
            self.sun = rgb("#fff1c8")
            self.glow = rgb("#ffb25c")
            self.sun_pos = (815.0, 404.0)
            self.mountains = ["#6a4a78", "#43294a", "#2a1730", "#1a0e1c"]
            self.cloud_dark = rgb("#3a2340")
            self.cloud_lit = rgb("#f0955c")
            self.window = rgb("#ffcc73")
            self.stars = 0.45


def sky(c, m):
    Y = c.Y
    t = np.clip(Y / HORIZON, 0, 1) ** 1.15
    col = ramp(t, m.sky)
    c.paint(col)
    sx, sy = m.sun_pos
    r = np.hypot((c.X - sx) * 0.8, c.Y - sy)
    glow = np.exp(-r / (150.0 if not m.night else 90.0)) * (0.85 if not m.night else 0.35)
    glow += np.exp(-r / 420.0) * (0.35 if not m.night else 0.12)
    c.add_light(m.glow, glow)


def stars(c, m, seed):
    rs = np.random.RandomState(seed)
    n = 420
    xs = rs.rand(n) * W
    ys = (rs.rand(n) ** 1.6) * (HORIZON - 120)
    mag = rs.rand(n) ** 3
    field = np.zeros((H, W))
    for x, y, b in zip(xs, ys, mag):
        xi, yi = int(x), int(y)
        fade = (1.0 - y / (HORIZON - 100)) * m.stars
        field[yi, xi] = max(field[yi, xi], (0.25 + 0.75 * b) * fade)
        if b > 0.55:
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                if 0 <= xi + dx < W and 0 <= yi + dy < H:
                    field[yi + dy, xi + dx] = max(field[yi + dy, xi + dx], 0.3 * b * fade)
    c.add_light(rgb("#fff6e4"), field)


def clouds(c, m, seed):
    base = fbm(W, H, 340, 16, seed, 5)
    detail = fbm(W, H, 70, 5, seed + 7, 3)
    n = base * 0.7 + detail * 0.3
    Y = c.Y
    # Long thin banks: a high faint one and a brighter one low in the glow.
    bank = np.exp(-(((Y - 160) / 50.0) ** 2)) * 0.5 + np.exp(-(((Y - 352) / 38.0) ** 2))
    dens = np.clip((n - 0.47) * 3.6, 0, 1) * bank
    dens = blur(dens, 0.8)
    sx, sy = m.sun_pos
    near = np.exp(-np.hypot(c.X - sx, (c.Y - sy) * 2.0) / 380.0)
    under = np.clip(dens - np.roll(dens, 3, axis=0), 0, 1) * 3.0
    lit = np.clip(near * 1.3 + under * (0.5 + near) + smoothstep(240, 400, Y) * 0.3, 0, 1)
    col = m.cloud_dark[None, None, :] * (1 - lit[..., None]) + m.cloud_lit[None, None, :] * lit[..., None]
    c.paint(col, dens * 0.9)


def sun_disc(c, m):
    sx, sy = m.sun_pos
    r = np.hypot(c.X - sx, c.Y - sy)
    radius = 17.0 if not m.night else 20.0
    disc = np.clip(radius + 0.5 - r, 0, 1)
    if m.night:
        # A crescent: the disc less a second disc set off towards the upper right.
        disc = disc * np.clip(np.hypot(c.X - sx - 9, c.Y - sy + 5) - (radius - 1.0) + 0.5, 0, 1)
        c.add_light(rgb("#dfe6ff"), np.exp(-r / 34.0) * 0.22)
    c.paint(m.sun, disc)


def ridge(x_count, base, amp, cell, seed, sharp=True):
    n = noise1d(x_count, cell, seed, octaves=6, gain=0.55)
    if sharp:
        n = 1.0 - np.abs(n * 2 - 1)
    return base - amp * n


def peaks_of(top, window):
    """Columns of the local summits of a ridge profile (smallest y)."""
    idx = []
    n = len(top)
    for i in range(n):
        lo, hi = max(0, i - window), min(n, i + window + 1)
        if top[i] <= top[lo:hi].min() + 1e-9 and (not idx or i - idx[-1] > window // 2):
            idx.append(i)
    return np.array(idx)


def mountains(c, m, seed):
    layers = [
        (HORIZON - 62, 120, 170),
        (HORIZON - 30, 80, 120),
        (HORIZON - 8, 44, 80),
    ]
    xs = np.arange(W)
    sx, sy = m.sun_pos
    light_from_right = sx > 500
    for i, (base, amp, cell) in enumerate(layers):
        top = ridge(W, base, amp, cell, seed + i * 11)
        # Keep the middle valley low so the castle stands against the sky,
        # and let the sun set into a dip to its right.
        valley = np.exp(-(((xs - 640) / 150.0) ** 2)) * amp * (0.7 - 0.15 * i)
        top = np.maximum(top + valley, base - amp * 1.05)
        if not m.night:
            dip = np.exp(-(((xs - sx) / 60.0) ** 2))
            top = top * (1 - dip) + np.maximum(top, sy + 10) * dip
        below = c.Y - top[None, :]
        inside = np.clip(below + 0.5, 0, 1)
        # A face's light follows the ridge above it: where the ridge climbs
        # towards the sun the face is lit. The line between two faces wanders
        # more the further it runs down the mountain.
        slope = np.gradient(blur(top[None, :], 3.0)[0])
        wig = fbm(W, H, 26, 20, seed + 70 + i, 3)
        depth = np.clip(below, 0, 90)
        x_src = c.X + (wig - 0.5) * depth * 0.55 - depth * 0.12
        s_at = np.interp(x_src.ravel(), xs + 0.5, slope).reshape(x_src.shape)
        side = np.tanh(-s_at * 2.2)
        if not light_from_right:
            side = -side
        rock = fbm(W, H, 14, 10, seed + 50 + i, 4)
        lum = 0.74 + 0.26 * side + 0.20 * (rock - 0.5)
        lum = lum * (1.0 - 0.30 * smoothstep(0, 110, below))
        base_col = rgb(m.mountains[i])
        col = base_col[None, None, :] * lum[..., None]
        if i == 0:
            # Snow on the far summits, tinted by the sky.
            snow = smoothstep(16.0, 3.0, below + (rock - 0.5) * 10) * smoothstep(base - amp * 0.45, base - amp * 0.85, top)[None, :]
            snow_col = rgb("#f6cdb4") if not m.night else rgb("#b9c5e2")
            snow_lum = (0.72 + 0.28 * side)[..., None]
            col = col * (1 - snow[..., None] * 0.85) + snow_col[None, None, :] * snow_lum * snow[..., None] * 0.85
        if not m.night:
            rim = np.exp(-np.clip(below, 0, None) / 2.5) * np.exp(-np.abs(c.X - sx) / 220.0)
            col = col + m.glow[None, None, :] * rim[..., None] * (0.8 - 0.2 * i)
        # Haze: far layers take on the colour of the sky near the horizon.
        haze = [0.30, 0.16, 0.05][i]
        horizon_col = ramp(np.full((1, 1), 0.86), m.sky)
        col = col * (1 - haze) + horizon_col * haze
        c.paint(np.clip(col, 0, 1), inside)


def castle_polys():
    """The castle's outline on its hill across the lake (x about 520..740)."""
    g = HORIZON
    hill = [(470, g + 4), (520, g - 20), (560, g - 34), (610, g - 44), (660, g - 46), (705, g - 38),
            (745, g - 22), (800, g + 4)]
    polys = [hill]

    def tower(x, w, top, roof):
        x0, x1 = x - w / 2.0, x + w / 2.0
        body = [(x0, g - 30), (x0, top), (x1, top), (x1, g - 30)]
        polys.append(body)
        if roof:
            polys.append([(x0 - 3, top + 1), (x, top - roof), (x1 + 3, top + 1)])
        else:
            # Battlements.
            step = w / 5.0
            for k in range(0, 5, 2):
                polys.append([(x0 + k * step, top), (x0 + k * step, top - 5),
                              (x0 + (k + 1) * step, top - 5), (x0 + (k + 1) * step, top)])

    # Curtain wall.
    polys.append([(548, g - 30), (548, g - 66), (730, g - 66), (730, g - 30)])
    for k in range(0, 19):
        x = 548 + k * 10
        polys.append([(x, g - 66), (x, g - 71), (x + 5, g - 71), (x + 5, g - 66)])
    tower(556, 18, g - 92, 20)
    tower(720, 18, g - 88, 18)
    tower(600, 22, g - 104, 0)
    tower(676, 24, g - 110, 26)
    # The keep with its spire.
    polys.append([(622, g - 66), (622, g - 126), (656, g - 126), (656, g - 66)])
    polys.append([(618, g - 125), (639, g - 170), (660, g - 125)])
    polys.append([(637, g - 170), (639, g - 182), (641, g - 170)])
    return [[_castle_scale(x, y) for x, y in poly] for poly in polys]


# The castle is drawn at two thirds of the size its outline is written in, so
# that the spire stays below the login form.
CASTLE_SCALE = 0.66
CASTLE_X = 640.0


def _castle_scale(x, y):
    return (CASTLE_X + (x - CASTLE_X) * CASTLE_SCALE, HORIZON + (y - HORIZON) * CASTLE_SCALE)


def castle(c, m):
    mask = poly_mask(W, H, castle_polys())
    body = rgb("#1a0f18") if not m.night else rgb("#0a0c18")
    c.paint(body, mask)
    # Warm rim on the sun side.
    if not m.night:
        edge = np.clip(mask - np.roll(np.roll(mask, -2, axis=1), 1, axis=0), 0, 1)
        c.add_light(m.glow, edge * 0.55)
    # Lit windows.
    g = HORIZON
    windows = [(632, g - 112), (645, g - 112), (638, g - 96), (630, g - 80), (648, g - 80),
               (598, g - 90), (603, g - 78), (674, g - 96), (680, g - 84), (556, g - 78),
               (720, g - 74), (585, g - 52), (700, g - 52), (662, g - 50), (612, g - 50)]
    win = np.zeros((H, W))
    for x, y in (_castle_scale(x, y) for x, y in windows):
        win = np.maximum(win, np.clip(1.3 - np.maximum(np.abs(c.X - x) / 0.9, np.abs(c.Y - y) / 1.6), 0, 1))
    halo = blur(win, 3.0)
    c.paint(m.window, win * mask)
    c.add_light(m.window, halo * 0.5)


def lake(c, m, seed):
    """Reflects what lies above the horizon into the water below it."""
    top = HORIZON
    bottom = H
    rows = np.arange(top, bottom)
    depth = (rows - top).astype(np.float64)
    ripple = fbm(W, bottom - top, 120, 3, seed, 4)
    src = c.rgb.copy()
    out = np.zeros((bottom - top, W, 3))
    xs = np.arange(W)
    for i, r in enumerate(rows):
        mirror = int(top - 1 - depth[i] * 0.9)
        mirror = max(0, mirror)
        wob = (ripple[i] - 0.5) * (2.0 + depth[i] * 0.08)
        sx = np.clip((xs + wob).astype(int), 0, W - 1)
        out[i] = src[mirror, sx]
    fade = np.clip(depth / 220.0, 0, 1)[:, None, None]
    water = rgb("#120c18") if not m.night else rgb("#05070f")
    out = out * (0.62 - 0.25 * fade) + water[None, None, :] * (0.38 + 0.25 * fade)
    # Glitter on the water under the sun or moon.
    sx, _ = m.sun_pos
    streak = fbm(W, bottom - top, 14, 2, seed + 3, 3)
    col_w = np.exp(-(((xs[None, :] - sx) / (22.0 + depth[:, None] * 0.45)) ** 2))
    glit = np.clip((streak - 0.55) * 5, 0, 1) * col_w * (1 - fade[..., 0]) * (1.0 if not m.night else 0.55)
    out = 1 - (1 - out) * (1 - np.clip(m.sun[None, None, :] * glit[..., None] * 0.9, 0, 1))
    c.rgb[top:bottom] = out
    c.a[top:bottom] = 1.0
    # A soft line where the water meets the far shore.
    c.add_light(m.glow, np.exp(-np.abs(c.Y - top) / 1.5) * 0.25 * (0.3 if m.night else 1.0))


def pine(x, base, height, width):
    """A pine as a stack of jagged tiers."""
    pts = [(x, base - height)]
    tiers = 6
    for k in range(1, tiers + 1):
        y = base - height + height * k / tiers
        wk = width * (0.25 + 0.75 * k / tiers)
        pts.append((x + wk / 2, y))
        pts.append((x + wk / 5, y - height / tiers * 0.35))
    pts.append((x + width * 0.06, base))
    pts.append((x - width * 0.06, base))
    left = []
    for k in range(tiers, 0, -1):
        y = base - height + height * k / tiers
        wk = width * (0.25 + 0.75 * k / tiers)
        left.append((x - wk / 5, y - height / tiers * 0.35))
        left.append((x - wk / 2, y))
    return pts + left


def foreground(c, m, seed):
    xs = np.arange(W)
    shore = 560 - 70 * np.exp(-(((xs - 1000) / 190.0) ** 2)) - 40 * np.exp(-(((xs - 0) / 240.0) ** 2))
    shore = shore + (noise1d(W, 40, seed, 4) - 0.5) * 14
    land = np.clip(c.Y - shore[None, :], 0, 1)
    dark = rgb("#0c070c") if not m.night else rgb("#04050a")
    c.paint(dark, land)
    rs = np.random.RandomState(seed + 1)
    polys = []
    for x in list(np.arange(850, 1010, 17)) + list(np.arange(-10, 120, 19)):
        h = 70 + rs.rand() * 85 + (40 if 900 < x < 980 else 0)
        base = shore[int(np.clip(x, 0, W - 1))] + 6
        polys.append(pine(x + rs.rand() * 8, base, h, h * 0.42))
    trees = poly_mask(W, H, polys)
    c.paint(dark, trees)
    if not m.night:
        edge = np.clip(trees - np.roll(trees, -1, axis=1), 0, 1)
        c.add_light(m.glow, edge * 0.25)


def mist(c, m, seed):
    n = fbm(W, H, 200, 10, seed, 4)
    band_ = np.exp(-(((c.Y - (HORIZON - 4)) / 16.0) ** 2))
    amount = np.clip(n - 0.35, 0, 1) * band_ * (0.55 if not m.night else 0.35)
    col = rgb("#e8a98a") if not m.night else rgb("#6f7fa8")
    c.paint(col, amount)


def vignette(c):
    dx = (c.X - W / 2) / (W / 2)
    dy = (c.Y - H * 0.55) / (H / 2)
    v = 1.0 - 0.38 * np.clip(dx * dx * 0.8 + dy * dy, 0, 1.6) ** 1.4
    c.multiply(np.clip(v, 0.35, 1))
    # Darken the band of the status line and the login form a little more, so
    # that gold text over the sky stays easy to read.
    status = np.exp(-(((c.Y - 215) / 90.0) ** 2)) * smoothstep(330, 520, c.X)
    c.multiply(1.0 - 0.22 * status)


def make(night=False):
    m = Mood(night)
    c = Canvas(W, H)
    sky(c, m)
    stars(c, m, 11 if night else 3)
    clouds(c, m, 21 if night else 5)
    sun_disc(c, m)
    mountains(c, m, 31)
    mist(c, m, 41)
    castle(c, m)
    lake(c, m, 51)
    foreground(c, m, 61)
    vignette(c)
    # Fine film grain keeps the large gradients from banding.
    rs = np.random.RandomState(71 if night else 72)
    c.rgb = np.clip(c.rgb + (rs.rand(H, W, 1) - 0.5) * (2.0 / 255.0), 0, 1)
    c.a[:] = 1.0
    return c
