// The bar charts: the logarithmic axis and where values go.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { labelPlacement, logDecades } from '../../web/barchart.js';

test('the logarithmic axis spans whole powers of ten around the values above zero', () => {
  const cases = [
    [[11, 52, 640, 12000, 12345, 3, 9, 80, 700, 0], [0, 1, 2, 3, 4, 5]],
    [[7, 33, 9100, 20000], [0, 1, 2, 3, 4, 5]],
    [[0, 0], [0, 1]],                  // nothing above zero: 1 to 10
    [[1], [0, 1]],
    [[10], [0, 1]],
    [[10.5], [0, 1, 2]],
    [[0.5, 3.5], [-1, 0, 1]],
    [[-4, 5], [0, 1]],                 // at or below zero stays at the bottom
  ];
  for (const [values, decades] of cases) assert.deepEqual(logDecades(values), decades, values.join(' '));
});

test('a value goes across above its bar where it fits, upright where only that fits', () => {
  const cases = [
    // text, slot, room above, bar height: placement (one character is 6.5 wide)
    ['12345', 54, 200, 20, 'across'],
    ['12345', 35, 200, 20, 'across'],
    ['12345', 34, 200, 20, 'upright'],
    ['12345', 34, 30, 100, 'inside'],     // too near the top: inside the bar
    ['12345', 34, 30, 30, null],          // nor room inside
    ['5000', 28, 200, 200, 'across'],
    ['5000', 12, 200, 200, 'upright'],
    ['5000', 11, 200, 200, null],         // thinner than a line of text
    ['7', 9, 200, 0, 'across'],
  ];
  for (const [text, slot, room, height, placement] of cases)
    assert.equal(labelPlacement(text, slot, room, height), placement, `${text} ${slot} ${room} ${height}`);
});
