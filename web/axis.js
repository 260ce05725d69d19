// The value axis that every chart shares: where its grid lines go and how
// they are drawn, with their values grouped as the reader's locale groups them.

import { svg } from './dom.js';
import { numberText } from './format.js';

const MAX_GRID_LINES = 16;

// The grid step: `scale` or, when the values stand so far above it that its
// lines would run together, the scale times 2, 5, 10, 20, 50 ...
export function gridStep(scale, low, high) {
  const step = scale > 0 ? scale : 1;
  const needed = (high - low) / step / MAX_GRID_LINES;
  if (needed <= 1) return step;
  for (let power = 1; ; power *= 10)
    for (const factor of [2, 5, 10])
      if (factor * power >= needed) return step * factor * power;
}

// A round upper bound and step for values up to `high`: 1, 2 or 5 times a
// power of ten, in at most `most` steps.
export function niceScale(high, most = 5) {
  const top = Math.max(high, 1);
  for (let power = 10 ** Math.floor(Math.log10(top / most)); ; power *= 10)
    for (const factor of [1, 2, 5]) {
      const step = factor * power;
      if (step >= 1 && Math.ceil(top / step) <= most) return { step, high: Math.ceil(top / step) * step };
    }
}

// A grid line and its value at each of `values`; `y` maps a value to its height.
export function drawGrid(chart, values, y, left, right) {
  for (const value of values) {
    chart.append(svg('line', { class: 'grid', x1: left, x2: right, y1: y(value), y2: y(value) }));
    chart.append(svg('text', { class: 'y-label', x: left - 6, y: y(value) + 4, 'text-anchor': 'end' }, numberText(value)));
  }
}
