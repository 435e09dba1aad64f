"""Small drawing kit for the launcher's artwork: signed distances, noise,
metal and wood shading, text masks and a premultiplied RGBA canvas.

Everything is plain numpy and Pillow arithmetic with fixed seeds, so the same
inputs give the same bytes on every run.
"""

import numpy as np
from PIL import Image, ImageDraw, ImageFont

# Light comes from the upper left, slightly towards the viewer.
LIGHT = np.array([-0.42, -0.62, 0.66])
LIGHT = LIGHT / np.linalg.norm(LIGHT)


def rgb(hex_or_tuple):
    if isinstance(hex_or_tuple, str):
        h = hex_or_tuple.lstrip("#")
        return np.array([int(h[i : i + 2], 16) for i in (0, 2, 4)], dtype=np.float64) / 255.0
    return np.array(hex_or_tuple, dtype=np.float64) / 255.0


class Canvas:
    """A premultiplied RGBA picture in floating point."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.rgb = np.zeros((h, w, 3))
        self.a = np.zeros((h, w))
        self.X, self.Y = grid(w, h)

    def paint(self, color, mask=None):
        """Lays `color` (straight RGB, one colour or one per pixel) over the
        picture with the coverage `mask`."""
        if mask is None:
            mask = np.ones((self.h, self.w))
        mask = np.clip(mask, 0.0, 1.0)
        color = np.asarray(color, dtype=np.float64)
        if color.ndim == 1:
            color = color[None, None, :]
        m = mask[..., None]
        self.rgb = color * m + self.rgb * (1.0 - m)
        self.a = mask + self.a * (1.0 - mask)

    def add_light(self, color, amount):
        """Adds light where the picture is opaque (screen-like, stays in range)."""
        color = np.asarray(color, dtype=np.float64)
        if color.ndim == 1:
            color = color[None, None, :]
        amt = np.clip(amount, 0, None)[..., None] * self.a[..., None]
        self.rgb = 1.0 - (1.0 - self.rgb) * (1.0 - np.clip(color * amt, 0, 1))
        self.rgb = np.minimum(self.rgb, self.a[..., None])

    def multiply(self, factor):
        f = np.asarray(factor, dtype=np.float64)
        if f.ndim == 2:
            f = f[..., None]
        self.rgb = self.rgb * f

    def cut(self, keep):
        """Multiplies the coverage (and colour) by `keep`."""
        keep = np.clip(keep, 0, 1)
        self.rgb *= keep[..., None]
        self.a *= keep

    def straight(self):
        a = self.a[..., None]
        with np.errstate(invalid="ignore", divide="ignore"):
            col = np.where(a > 1e-6, self.rgb / np.maximum(a, 1e-6), 0.0)
        return np.clip(col, 0, 1), np.clip(self.a, 0, 1)

    def image(self):
        col, a = self.straight()
        out = np.dstack([col, a[..., None]])
        out = np.clip(np.round(out * 255.0), 0, 255).astype(np.uint8)
        # Colour under fully transparent pixels is meaningless; keep it zero
        # so that the files do not carry noise nobody sees.
        out[out[..., 3] == 0] = 0
        return Image.fromarray(out, "RGBA")

    def save(self, path):
        save_png(self.image(), path)


def save_png(img, path):
    if img.mode != "RGBA":
        img = img.convert("RGBA")
    img.save(path, format="PNG", compress_level=9, optimize=False)


def grid(w, h):
    return np.meshgrid(np.arange(w) + 0.5, np.arange(h) + 0.5)


# ---------------------------------------------------------------- distances


def sd_box(X, Y, x0, y0, x1, y1, r=0.0):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hw, hh = (x1 - x0) / 2.0, (y1 - y0) / 2.0
    qx = np.abs(X - cx) - (hw - r)
    qy = np.abs(Y - cy) - (hh - r)
    return np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) + np.minimum(np.maximum(qx, qy), 0) - r


def sd_circle(X, Y, cx, cy, r):
    return np.hypot(X - cx, Y - cy) - r


def sd_segment(X, Y, ax, ay, bx, by):
    px, py = X - ax, Y - ay
    dx, dy = bx - ax, by - ay
    t = np.clip((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0)
    return np.hypot(px - dx * t, py - dy * t)


def sd_polyline(X, Y, pts):
    d = np.full(X.shape, np.inf)
    for (ax, ay), (bx, by) in zip(pts[:-1], pts[1:]):
        d = np.minimum(d, sd_segment(X, Y, ax, ay, bx, by))
    return d


def fill(d, soft=1.0):
    """Coverage of the inside of a distance field, antialiased over `soft` px."""
    return np.clip(0.5 - d / soft, 0.0, 1.0)


def band(d, inner, outer, soft=1.0):
    """Coverage of inner <= d <= outer."""
    return np.clip(np.minimum(fill(inner - d, soft), fill(d - outer, soft)), 0, 1)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def poly_mask(w, h, polys, ss=4):
    """Antialiased coverage of polygons given in pixel coordinates."""
    im = Image.new("L", (w * ss, h * ss), 0)
    dr = ImageDraw.Draw(im)
    for pts in polys:
        dr.polygon([(x * ss, y * ss) for x, y in pts], fill=255)
    im = im.resize((w, h), Image.BOX)
    return np.asarray(im, dtype=np.float64) / 255.0


def value_noise(w, h, cell_x, cell_y, rs):
    """Smooth noise in [0, 1] with features of about cell_x by cell_y px."""
    cell_x, cell_y = max(1, int(cell_x)), max(1, int(cell_y))
    gw = w // cell_x + 4
    gh = h // cell_y + 4
    g = rs.rand(gh, gw).astype(np.float32)
    im = Image.fromarray(g, "F").resize((gw * cell_x, gh * cell_y), Image.BICUBIC)
    arr = np.asarray(im, dtype=np.float64)
    return arr[cell_y : cell_y + h, cell_x : cell_x + w]


def fbm(w, h, cell_x, cell_y, seed, octaves=4, gain=0.5):
    rs = np.random.RandomState(seed)
    total = np.zeros((h, w))
    amp, norm = 1.0, 0.0
    cx, cy = float(cell_x), float(cell_y)
    for _ in range(octaves):
        total += amp * value_noise(w, h, cx, cy, rs)
        norm += amp
        amp *= gain
        cx, cy = max(1.0, cx / 2.0), max(1.0, cy / 2.0)
    return total / norm


def noise1d(n, cell, seed, octaves=5, gain=0.5):
    return fbm(n, 1, cell, 1, seed, octaves, gain)[0]


def periodic_x(arr, period):
    """Repeats the first `period` columns across the width."""
    reps = int(np.ceil(arr.shape[1] / period))
    return np.tile(arr[:, :period], (1, reps))[:, : arr.shape[1]]


def blur(a, sigma):
    if sigma <= 0:
        return a.copy()
    r = int(3 * sigma) + 1
    k = np.exp(-0.5 * (np.arange(-r, r + 1) / sigma) ** 2)
    k /= k.sum()
    p = np.pad(a, ((r, r), (0, 0)), mode="edge")
    out = sum(k[i] * p[i : i + a.shape[0], :] for i in range(2 * r + 1))
    p = np.pad(out, ((0, 0), (r, r)), mode="edge")
    return sum(k[i] * p[:, i : i + a.shape[1]] for i in range(2 * r + 1))


# ----------------------------------------------------------------- shading


def ramp(v, stops):
    """Maps v in [0, 1] through colour stops [(position, '#rrggbb'), ...]."""
    pos = [p for p, _ in stops]
    cols = np.array([rgb(c) for _, c in stops])
    v = np.clip(v, 0, 1)
    return np.stack([np.interp(v, pos, cols[:, i]) for i in range(3)], axis=-1)


GOLD = [
    (0.00, "#3a240c"),
    (0.25, "#6e4a1c"),
    (0.50, "#a67b33"),
    (0.68, "#d2a54e"),
    (0.82, "#ecc978"),
    (0.93, "#f8e4a8"),
    (1.00, "#fff6da"),
]

BRASS = [
    (0.00, "#2c1c0a"),
    (0.30, "#5c4019"),
    (0.55, "#94702f"),
    (0.75, "#c29a4c"),
    (0.90, "#e2c47e"),
    (1.00, "#f6e6b6"),
]

WOOD_DARK = [
    (0.00, "#150c06"),
    (0.35, "#24150b"),
    (0.65, "#341f10"),
    (0.85, "#462a16"),
    (1.00, "#5a3820"),
]


def gradient(height):
    gy, gx = np.gradient(height)
    return gx, gy


def emboss(height, strength=1.0):
    """Lambert shading of a height field, in [-1, 1] (0 for a flat surface
    seen from the front gives the light's z component)."""
    gx, gy = gradient(height)
    nx, ny, nz = -gx * strength, -gy * strength, np.ones_like(height)
    n = np.sqrt(nx * nx + ny * ny + nz * nz)
    return (nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]) / n


def bead(d, center, half_width):
    """Shading of a rounded metal bead that follows the level line d == center.
    Returns (coverage, light in [-1, 1])."""
    t = (d - center) / half_width
    cov = fill(np.abs(d - center) - half_width)
    gx, gy = gradient(d)
    gn = np.sqrt(gx * gx + gy * gy) + 1e-9
    gx, gy = gx / gn, gy / gn
    tt = np.clip(t, -1, 1)
    nz = np.sqrt(np.clip(1 - tt * tt, 0, 1))
    nx, ny = gx * tt, gy * tt
    light = nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]
    return cov, light


def metal(light, stops=GOLD, wear=None, shine=0.45):
    """Colour of polished metal for a light value in [-1, 1]."""
    v = 0.5 + 0.5 * light
    if wear is not None:
        v = v * (1.0 - 0.35 * wear)
    col = ramp(v, stops)
    s = np.clip(light, 0, 1) ** 14 * shine
    return np.clip(col + s[..., None], 0, 1)


def wood(w, h, seed, vertical=False, period=None, rings=18.0, stops=WOOD_DARK, shift=0.0):
    """Dark wood with grain running along x (or along y when vertical).
    With `period` the grain repeats every `period` px along its direction, so
    pieces cut from it join without a seam."""
    if vertical:
        return np.transpose(wood(h, w, seed, False, period, rings, stops, shift), (1, 0, 2))
    warp = fbm(w, h, 160, 18, seed, 4)
    streak = fbm(w, h, 90, 2, seed + 1, 3)
    fine = fbm(w, h, 30, 1, seed + 2, 2)
    if period:
        warp, streak, fine = (periodic_x(a, period) for a in (warp, streak, fine))
    Y = np.arange(h)[:, None] + shift
    g = np.sin((Y / rings + warp * 3.2) * 2 * np.pi) * 0.5 + 0.5
    g = g**3
    v = 0.30 + 0.30 * streak + 0.18 * g + 0.12 * fine
    return ramp(v, stops)


# -------------------------------------------------------------------- text


class Font:
    def __init__(self, path, size):
        self.font = ImageFont.truetype(path, size)
        self.size = size

    def cap_height(self):
        x0, y0, x1, y1 = self.font.getbbox("H", anchor="ls")
        return -y0

    def advance(self, text, spacing):
        return sum(self.font.getlength(ch) for ch in text) + spacing * (len(text) - 1)


def text_mask(w, h, text, font, cx, cy, spacing=0.0, ss=4, font_ss=None):
    """Coverage of `text` centred on (cx, cy): centred horizontally by its
    advance, vertically on its cap height. Drawn `ss` times larger and
    reduced, so placement keeps sub-pixel precision."""
    big = font_ss or Font(font.font.path, font.size * ss)
    im = Image.new("L", (w * ss, h * ss), 0)
    dr = ImageDraw.Draw(im)
    total = big.advance(text, spacing * ss)
    x = cx * ss - total / 2.0
    base = cy * ss + big.cap_height() / 2.0
    for ch in text:
        dr.text((x, base), ch, font=big.font, fill=255, anchor="ls")
        x += big.font.getlength(ch) + spacing * ss
    im = im.resize((w, h), Image.BOX)
    return np.asarray(im, dtype=np.float64) / 255.0


def shifted(a, dx, dy):
    """Moves a 2-D array by whole pixels, filling with zeros."""
    out = np.zeros_like(a)
    h, w = a.shape
    xs0, xs1 = max(0, -dx), min(w, w - dx)
    ys0, ys1 = max(0, -dy), min(h, h - dy)
    out[ys0 + dy : ys1 + dy, xs0 + dx : xs1 + dx] = a[ys0:ys1, xs0:xs1]
    return out
