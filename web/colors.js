// Colours: WCAG's contrast ratio, and a chart document's colour moved in
// lightness, its hue and saturation kept, until it stands out from the
// page's background by the ratio that graphics need.

export function cssColor({ r, g, b }) {
  return `rgb(${r}, ${g}, ${b})`;
}

function channel(value) {
  const c = value / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function luminance({ r, g, b }) {
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

export function contrast(a, b) {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}

function toHsl({ r, g, b }) {
  const [R, G, B] = [r / 255, g / 255, b / 255];
  const max = Math.max(R, G, B), min = Math.min(R, G, B), l = (max + min) / 2;
  if (max === min) return { h: 0, s: 0, l };
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  const h = max === R ? (G - B) / d + (G < B ? 6 : 0) : max === G ? (B - R) / d + 2 : (R - G) / d + 4;
  return { h: h / 6, s, l };
}

function fromHsl({ h, s, l }) {
  const hue = (p, q, t) => {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  if (s === 0) { const v = Math.round(l * 255); return { r: v, g: v, b: v }; }
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
  return { r: Math.round(hue(p, q, h + 1 / 3) * 255), g: Math.round(hue(p, q, h) * 255), b: Math.round(hue(p, q, h - 1 / 3) * 255) };
}

// The colour itself when it has `ratio` against `ground`, else the nearest
// lightness (darker on a light ground, lighter on a dark one) that has it.
export function standOut(color, ground, ratio = 3) {
  if (contrast(color, ground) >= ratio) return color;
  const hsl = toHsl(color);
  const step = luminance(ground) > 0.18 ? -0.01 : 0.01;
  for (let l = hsl.l; l >= 0 && l <= 1; l += step) {
    const moved = fromHsl({ ...hsl, l });
    if (contrast(moved, ground) >= ratio) return moved;
  }
  return step < 0 ? { r: 0, g: 0, b: 0 } : { r: 255, g: 255, b: 255 };
}

// Black or white, whichever reads better on `color`.
export function textOn(color) {
  const black = { r: 0, g: 0, b: 0 }, white = { r: 255, g: 255, b: 255 };
  return contrast(color, black) >= contrast(color, white) ? black : white;
}

// The panels' backgrounds of the two schemes, as style.css has them.
export const PANELS = { light: { r: 255, g: 255, b: 255 }, dark: { r: 0x1e, g: 0x23, b: 0x2b } };

// The CSS properties that draw a mark in `color` in either scheme.
export function markStyle(color) {
  const light = standOut(color, PANELS.light), dark = standOut(color, PANELS.dark);
  return {
    '--mark-light': cssColor(light), '--mark-dark': cssColor(dark),
    '--on-mark-light': cssColor(textOn(light)), '--on-mark-dark': cssColor(textOn(dark)),
  };
}
