// The grid step of the charts: the document's scale unless its lines would run
// together, then a round multiple of it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { gridStep } from '../../web/barchart.js';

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

