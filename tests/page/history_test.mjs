// The request-rate history: points kept for an hour, saved and loaded, drawn
// as runs broken by failed refreshes, on a time axis.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { addPoint, capacity, lineRuns, loadSaved, mergePoints, saveText, valuesOf } from '../../web/history.js';
import { timeLabel, timeTicks } from '../../web/linechart.js';
import { parseChartData } from '../../web/chartdata.js';

const SECOND = 1000, MINUTE = 60 * SECOND, HOUR = 60 * MINUTE;
const T0 = Date.UTC(2026, 11, 20, 9, 0, 0);

function requestDocument(totals, peaks) {
  return '# begin of file\n# Scale\n3000\n\n# number of fields\n5\n\n' +
    '# fields\nPer1Minute\nPer5Minute\nPer1Hour\nPer1Day\nTotal\n\n# number of indexes\n2\n\n' +
    `# name\nTotal\n\n# color\n255,0,0\n\n\n# values\n${totals}\n\n` +
    `# name\nPeak\n\n# color\n0,0,255\n\n\n# values\n${peaks}\n# end of file\n`;
}

const minute = (total, peak) => ({ Total: { Per1Minute: total }, Peak: { Per1Minute: peak } });

test('a document gives its values by index and field; one with an error gives none', () => {
  assert.deepEqual(valuesOf(parseChartData(requestDocument('11,52,640,12000,12345', '3,9,80,700,0'))), {
    Total: { Per1Minute: 11, Per5Minute: 52, Per1Hour: 640, Per1Day: 12000, Total: 12345 },
    Peak: { Per1Minute: 3, Per5Minute: 9, Per1Hour: 80, Per1Day: 700, Total: 0 },
  });
  assert.equal(valuesOf(parseChartData('$ Statistics are not available: not found\n')), null);
  assert.equal(valuesOf(parseChartData(requestDocument('11,52,640,12000,12345', '3,9').replace('# end of file\n', ''))), null);
  assert.equal(valuesOf(null), null);
});

test('the history keeps the last hour, at most its capacity, and starts anew when time goes back', () => {
  assert.equal(capacity(5), 721);
  assert.equal(capacity(1), 3601);
  assert.equal(capacity(7), 516);

  // Two hours at a 5 s period: the points of the last hour and the one just at its start.
  const points = [];
  for (let t = T0; t <= T0 + 2 * HOUR; t += 5 * SECOND) addPoint(points, t, minute(1, 1), { limit: capacity(5) });
  assert.equal(points.length, 721);
  assert.deepEqual([points[0].t, points.at(-1).t], [T0 + HOUR, T0 + 2 * HOUR]);

  // Refreshes faster than the period (the button): the count still bounds it.
  const many = [];
  for (let i = 0; i < 50; i++) addPoint(many, T0 + i * 100, null, { limit: 10 });
  assert.deepEqual(many.map(({ t }) => t), Array.from({ length: 10 }, (_, i) => T0 + (40 + i) * 100));

  const back = [{ t: T0, values: null }, { t: T0 + MINUTE, values: null }];
  assert.deepEqual(addPoint(back, T0 + 30 * SECOND, minute(2, 1)), [{ t: T0 + 30 * SECOND, values: minute(2, 1) }]);
});

test('saved text loads back; damaged, foreign or stale text loads as little as is sound', () => {
  const points = [{ t: T0, values: minute(11, 3) }, { t: T0 + 5 * SECOND, values: null },
    { t: T0 + 10 * SECOND, values: minute(12, 4) }];
  const text = saveText(points);
  assert.deepEqual(loadSaved(text, T0 + MINUTE).points, points);
  // An hour later the first has gone; more than that, all.
  assert.deepEqual(loadSaved(text, T0 + HOUR + SECOND).points, points.slice(1));
  assert.deepEqual(loadSaved(text, T0 + 2 * HOUR).points, []);
  assert.deepEqual(loadSaved(text, T0 + MINUTE, { limit: 2 }).points, points.slice(1));

  const cases = ['', 'not json', 'null', '[]', '{"format":2,"points":[]}', '{"format":1}',
    `{"format":1,"points":[[${T0},{"Total":{"Per1Minute":"11"}}]]}`,
    `{"format":1,"points":[[${T0},{"Total":[11]}]]}`,
    `{"format":1,"points":[[${T0 + 5000},null],[${T0},null]]}`,   // out of order
    `{"format":1,"points":[[${T0 + 2 * HOUR},null]]}`,             // from the future
    `{"format":1,"points":[["${T0}",null]]}`,
    `{"format":1,"points":[[${T0}]]}`];
  for (const bad of cases) assert.deepEqual(loadSaved(bad, T0 + MINUTE).points, [], bad);
});

test('the history keeps the name of its server, and a text without one is of none', () => {
  const points = [{ t: T0, values: minute(11, 3) }];
  assert.deepEqual(loadSaved(saveText(points, 'Mail01/Acme'), T0 + MINUTE), { server: 'Mail01/Acme', points });
  assert.deepEqual(loadSaved(saveText(points), T0 + MINUTE), { server: null, points });
  assert.deepEqual(loadSaved(`{"format":1,"server":7,"points":[[${T0},null]]}`, T0 + MINUTE),
    { server: null, points: [{ t: T0, values: null }] });
  assert.deepEqual(loadSaved('not json', T0), { server: null, points: [] });
});

test('two tabs\' points make one history in time order, each time once, an hour of it at most', () => {
  const at = (...seconds) => seconds.map((s) => ({ t: T0 + s * SECOND, values: minute(s, 1) }));
  const times = (points) => points.map(({ t }) => (t - T0) / SECOND);
  assert.deepEqual(times(mergePoints(at(0, 10, 20), at(5, 15, 25))), [0, 5, 10, 15, 20, 25]);
  // The same refresh seen by both (saved, then loaded back) stands once.
  assert.deepEqual(times(mergePoints(at(0, 10), at(0, 5, 10))), [0, 5, 10]);
  assert.deepEqual(mergePoints(at(10), [])[0], at(10)[0]);
  // An hour behind the newest point at most, and the limit.
  assert.deepEqual(times(mergePoints(at(0, 3600, 3601), at(1))), [1, 3600, 3601]);
  assert.deepEqual(times(mergePoints(at(0, 2, 4), at(1, 3), { limit: 3 })), [2, 3, 4]);
  assert.deepEqual(mergePoints([], []), []);
});

test('runs break at failed refreshes, missing values and long steps, never at zero', () => {
  const points = [
    { t: T0, values: minute(11, 3) },
    { t: T0 + 5 * SECOND, values: minute(0, 0) },
    { t: T0 + 10 * SECOND, values: null },                               // failed
    { t: T0 + 15 * SECOND, values: minute(14, 5) },
    { t: T0 + 20 * SECOND, values: { Total: { Per1Minute: 15 } } },      // no peak
    { t: T0 + 25 * SECOND, values: minute(16, 6) },
    { t: T0 + 5 * MINUTE, values: minute(17, 7) },                       // after a pause
  ];
  const values = (runs) => runs.map((run) => run.map(({ value }) => value));
  assert.deepEqual(values(lineRuns(points, 'Total', 'Per1Minute', 30 * SECOND)), [[11, 0], [14, 15, 16], [17]]);
  assert.deepEqual(values(lineRuns(points, 'Peak', 'Per1Minute', 30 * SECOND)), [[3, 0], [5], [6], [7]]);
  assert.deepEqual(values(lineRuns(points, 'Total', 'Per1Minute')), [[11, 0], [14, 15, 16, 17]]);
  assert.deepEqual(lineRuns(points, 'Total', 'Per5Minute'), []);
  assert.deepEqual(lineRuns(points, 'Total', 'Per1Minute')[0][0], { t: T0, value: 11 });
});

test('the time axis steps in round times, aligned on local time, at most the ticks asked for', () => {
  const cases = [
    // start, end, most ticks, local offset: step, first tick, tick count
    [T0 + 3 * SECOND, T0 + 28 * SECOND, 8, 0, 5 * SECOND, T0 + 5 * SECOND, 5],
    [T0, T0 + 10 * MINUTE, 8, 0, 2 * MINUTE, T0, 6],
    [T0 + 7 * MINUTE, T0 + HOUR + 7 * MINUTE, 10, 0, 10 * MINUTE, T0 + 10 * MINUTE, 6],
    [T0, T0 + HOUR, 2, 0, HOUR, T0, 2],
    [T0, T0 + 20 * SECOND, 1, 0, 30 * SECOND, T0, 1],
    [T0, T0 + 3 * HOUR, 2, 0, HOUR, T0, 4],      // nothing fits: the largest step
    // Half an hour ahead of UTC: hour ticks fall on the local hour.
    [T0, T0 + 2 * HOUR, 3, 30 * MINUTE, HOUR, T0 + 30 * MINUTE, 2],
  ];
  for (const [start, end, most, offset, step, first, count] of cases) {
    const axis = timeTicks(start, end, most, offset);
    const label = `${(start - T0) / SECOND} s to ${(end - T0) / SECOND} s, ${most}`;
    assert.deepEqual([axis.step, axis.ticks[0], axis.ticks.length], [step, first, count], label);
    assert.ok(axis.ticks.every((t, i) => t >= start && t <= end && (i === 0 || t - axis.ticks[i - 1] === step)), label);
  }
  assert.equal(timeLabel(T0 + 65 * SECOND, 5 * SECOND), '09:01:05');
  assert.equal(timeLabel(T0 + 65 * SECOND, MINUTE), '09:01');
  assert.equal(timeLabel(T0 + 65 * SECOND, MINUTE, 5.5 * HOUR), '14:31');
  assert.equal(timeLabel(T0 - MINUTE, MINUTE, -10 * HOUR), '22:59');
});
