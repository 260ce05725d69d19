// The value axis of every chart: the grid step of a document's scale, unless
// its lines would run together, and a round scale for values without one.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { gridStep, niceScale } from '../../web/axis.js';

test('the grid follows the scale, in whole multiples of it when values stand far above it', () => {
  const cases = [
    // scale, lowest, highest value: step
    [3000, 0, 15000, 3000],
    [1200, 0, 5000, 1200],
    [10, 0, 0, 10],
    [10, 0, 160, 10],            // 16 lines still fit
    [10, 0, 170, 20],            // 17 would not
    [10, 0, 500, 50],
    [10, 0, 12345678, 1000000],  // the scale of a total too long for its quarter
    [10, -50, 50, 10],
    [0, 0, 5, 1],                // no scale at all: steps of one
  ];
  for (const [scale, low, high, step] of cases) {
    assert.equal(gridStep(scale, low, high), step, `${scale} ${low} ${high}`);
    assert.equal(step % (scale || 1), 0);
    assert.ok((high - low) / step <= 16);
  }
});

test('the value axis ends on a round step above the highest value', () => {
  const cases = [[0, 1, 1], [0.4, 1, 1], [3, 1, 3], [3.5, 1, 4], [7, 2, 8], [11, 5, 15], [20, 5, 20],
    [99, 20, 100], [12345, 5000, 15000], [1e6, 200000, 1e6]];
  for (const [high, step, top] of cases) assert.deepEqual(niceScale(high), { step, high: top }, String(high));
});
