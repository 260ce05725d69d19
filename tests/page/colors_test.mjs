// Colours for both schemes and numbers as the locale groups them.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { PANELS, contrast, markStyle, standOut, textOn } from '../../web/colors.js';
import { numberText, roundedText } from '../../web/format.js';

const WHITE = { r: 255, g: 255, b: 255 }, BLACK = { r: 0, g: 0, b: 0 };

// "rgb(1, 2, 3)" or "rgba(1, 2, 3, 1)" or "#rrggbb" to { r, g, b }.
function readCss(text) {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text.trim());
  if (hex) return { r: parseInt(hex[1], 16), g: parseInt(hex[2], 16), b: parseInt(hex[3], 16) };
  const numbers = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/.exec(text.trim());
  if (!numbers) throw new Error(`not a colour: ${text}`);
  return { r: Number(numbers[1]), g: Number(numbers[2]), b: Number(numbers[3]) };
}

test('contrast ratios as WCAG computes them', () => {
  const cases = [[WHITE, BLACK, 21], [WHITE, WHITE, 1], [readCss('#767676'), WHITE, 4.54], [readCss('rgb(0, 230, 0)'), WHITE, 1.7],
    [readCss('rgba(255, 0, 0, 1)'), WHITE, 4.0]];
  for (const [a, b, ratio] of cases) assert.equal(Math.round(contrast(a, b) * 100) / 100, ratio, JSON.stringify(a));
});

function hue({ r, g, b }) {
  const max = Math.max(r, g, b), min = Math.min(r, g, b), d = max - min;
  const h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return (h * 60 + 360) % 360;
}

test('a colour that does not stand out moves in lightness until it has 3:1, its hue kept', () => {
  // Bright, dark and pale colours on both grounds.
  for (const ground of [PANELS.light, PANELS.dark]) {
    for (const [r, g, b] of [[255, 0, 0], [255, 255, 0], [0, 230, 0], [0, 0, 255], [255, 128, 0], [128, 128, 255],
      [0, 255, 255], [255, 0, 255], [40, 20, 10], [250, 240, 230]]) {
      const color = { r, g, b };
      const moved = standOut(color, ground);
      assert.ok(contrast(moved, ground) >= 3, `${JSON.stringify(color)} on ${JSON.stringify(ground)}`);
      if (contrast(color, ground) >= 3) assert.deepEqual(moved, color);
      else assert.ok(Math.abs(hue(moved) - hue(color)) < 3, `${JSON.stringify(moved)} for ${JSON.stringify(color)}`);
    }
  }
  assert.deepEqual(standOut({ r: 0, g: 230, b: 0 }, PANELS.light), { r: 0, g: 169, b: 0 });
  assert.deepEqual(standOut({ r: 0, g: 0, b: 255 }, PANELS.dark), { r: 82, g: 82, b: 255 });
});

test('text on a mark is black or white, whichever reads at 4.5:1', () => {
  for (let v = 0; v <= 255; v += 5)
    for (const color of [{ r: v, g: v, b: v }, { r: v, g: 0, b: 0 }, { r: 0, g: v, b: 0 }, { r: 0, g: 0, b: v }, { r: 255, g: v, b: 0 }])
      assert.ok(contrast(textOn(color), color) >= 4.5, JSON.stringify(color));
});

test('the documents\' colours for each scheme', () => {
  assert.deepEqual(markStyle({ r: 0, g: 230, b: 0 }), {
    '--mark-light': 'rgb(0, 169, 0)', '--mark-dark': 'rgb(0, 230, 0)',
    '--on-mark-light': 'rgb(0, 0, 0)', '--on-mark-dark': 'rgb(0, 0, 0)' });
  assert.deepEqual(markStyle({ r: 0, g: 0, b: 255 }), {
    '--mark-light': 'rgb(0, 0, 255)', '--mark-dark': 'rgb(82, 82, 255)',
    '--on-mark-light': 'rgb(255, 255, 255)', '--on-mark-dark': 'rgb(255, 255, 255)' });
});

test('numbers grouped as the locale groups them; other texts as they stand', () => {
  const g = (n) => new Intl.NumberFormat(undefined, { maximumFractionDigits: 20 }).format(n);
  const cases = [['107374182400', g(107374182400)], ['42', '42'], ['-1234', g(-1234)], ['1234.5', g(1234.5)],
    [12000, g(12000)], ['9.0.1', '9.0.1'], ['CN=Mail01/O=Acme', 'CN=Mail01/O=Acme'], ['', ''], ['1e5', '1e5'],
    // Past 2^53 grouping would round: the digits stay.
    ['18446744073709551615', '18446744073709551615']];
  for (const [text, shown] of cases) assert.equal(numberText(text), shown, String(text));
  assert.equal(new Intl.NumberFormat('en-US').format(107374182400), '107,374,182,400');
});

test('a rate shows one decimal from 1 up and two figures below, a whole number as it is', () => {
  const g = (n) => new Intl.NumberFormat(undefined, { maximumFractionDigits: 20 }).format(n);
  const cases = [[11, '11'], [52 / 5, g(10.4)], [640 / 60, g(10.7)], [12000 / 1440, g(8.3)], [700 / 1440, g(0.49)],
    [9 / 5, g(1.8)], [0.999, g(1)], [50 / 1440, g(0.035)], [0, '0'], [12000, g(12000)], [1234.56, g(1234.6)]];
  for (const [value, text] of cases) assert.equal(roundedText(value), text, String(value));
});
