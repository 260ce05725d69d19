// What the bar charts draw of their documents: the totals apart, the commands
// under the full names of the listing, by count or in the document's order.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { commandChart, commandNames, commandTotal, listsTotal, requestChart } from '../../web/charts.js';

// The labels of the command-count document and the Tarvex.Command listing of the sample.
const LABELS = ['Total', 'CreateDoc', 'DeleteDoc', 'EditDoc', 'Login', 'Navigate', 'OpenAbout',
  'OpenAgent', 'OpenDb', 'OpenDoc', 'OpenElem', 'OpenForm', 'OpenHelp', 'OpenIcon', 'OpenNaviga',
  'OpenServer', 'OpenView', 'ReadForm', 'RequestCert', 'SaveDoc', 'SearcSite', 'SearcView', 'Unknown'];
const FULL = ['CreateDocument', 'DeleteDocument', 'EditDocument', 'Login', 'Navigate', 'OpenAbout',
  'OpenAgent', 'OpenDatabase', 'OpenDocument', 'OpenElement', 'OpenForm', 'OpenHelp', 'OpenIcon',
  'OpenNavigator', 'OpenServer', 'OpenView', 'ReadForm', 'RequestCert', 'SaveDocument', 'SearchSite',
  'SearchView', 'Unknown'];
const listing = (names, values = names.map((_, i) => String(i + 1))) =>
  [{ name: 'Tarvex.Command.Total', value: '5000' }, ...names.map((name, i) => ({ name: `Tarvex.Command.${name}`, value: values[i] }))];

test('each cut label finds its full name, in whatever order the listing has them', () => {
  const expected = new Map(LABELS.slice(1).map((label, i) => [label, FULL[i]]));
  assert.deepEqual(commandNames(LABELS, listing(FULL)), expected);
  assert.deepEqual(commandNames(LABELS, listing([...FULL].reverse())), expected);
});

test('a label that fits several names takes the one that begins with it, else the one with its value', () => {
  const cases = [
    // labels, listing names and values, document values: names found
    [['OpenDoc'], [['OpenDocument', '5'], ['OpenDoc', '7']], [], [['OpenDoc', 'OpenDoc']]],
    [['OpenDoc'], [['OpenDatabaseCopy', '5'], ['OpenDocument', '7']], [], [['OpenDoc', 'OpenDocument']]],
    [['SearcSite'], [['SearchSiteX', '5'], ['SearchSite', '7']], [['SearcSite', 7]], [['SearcSite', 'SearchSite']]],
    // A name is taken once.
    [['OpenDoc', 'OpenD'], [['OpenDocument', '1']], [], [['OpenDoc', 'OpenDocument']]],
    // Nothing fits: no name, the label serves.
    [['Zap'], [['OpenDocument', '1']], [], []],
    [['Login'], [], [], []],
  ];
  for (const [labels, names, values, found] of cases)
    assert.deepEqual(commandNames(labels, listing(names.map(([name]) => name), names.map(([, value]) => value)), new Map(values)),
      new Map(found), JSON.stringify(labels));
});

const green = { r: 0, g: 230, b: 0 };
const commands = { scale: 1250, fields: ['Total', 'OpenDoc', 'Login', 'Zap', 'SaveDoc'],
  indexes: [{ name: 'Total', color: green, values: [500, 100, 300, 0, 100] }] };
const names = new Map([['OpenDoc', 'OpenDocument'], ['Login', 'Login'], ['SaveDoc', 'SaveDocument']]);

test('the commands: no Total bar but its figure, full names, the largest first or as the document has them', () => {
  assert.deepEqual(commandChart(commands, names), { scale: null, total: 500,
    fields: ['Login', 'OpenDocument', 'SaveDocument', 'Zap'],
    indexes: [{ name: 'Total', color: green, values: [300, 100, 100, 0] }] });
  assert.deepEqual(commandChart(commands, names, 'document'), { scale: null, total: 500,
    fields: ['OpenDocument', 'Login', 'Zap', 'SaveDocument'],
    indexes: [{ name: 'Total', color: green, values: [100, 300, 0, 100] }] });
});

test('the request rate: every window in requests per minute, peaks too, the counts kept, the count since start a figure', () => {
  const red = { r: 255, g: 0, b: 0 }, blue = { r: 0, g: 0, b: 255 };
  const doc = { scale: 3000, fields: ['Per1Minute', 'Per5Minute', 'Per1Hour', 'Per1Day', 'Total'],
    indexes: [{ name: 'Total', color: red, values: [11, 52, 640, 12000, 12345] },
      { name: 'Peak', color: blue, values: [3, 9, 80, 700, 0] }] };
  assert.deepEqual(requestChart(doc), { scale: null, total: 12345, fields: ['Per1Minute', 'Per5Minute', 'Per1Hour', 'Per1Day'],
    labels: ['Last minute', 'Last 5 minutes', 'Last hour', 'Last day'],
    indexes: [{ name: 'Total', color: red, values: [11, 52 / 5, 640 / 60, 12000 / 1440], counts: [11, 52, 640, 12000] },
      { name: 'Peak', color: blue, values: [3, 9 / 5, 80 / 60, 700 / 1440], counts: [3, 9, 80, 700] }] });
  // Without the count since start, and with a field that is no window: no figure, and no bar for it.
  const other = { scale: 10, fields: ['Per1Day', 'Per2Day'], indexes: [{ name: 'Total', color: red, values: [2880, 5] }] };
  assert.deepEqual(requestChart(other), { scale: null, total: null, fields: ['Per1Day'], labels: ['Last day'],
    indexes: [{ name: 'Total', color: red, values: [2], counts: [2880] }] });
});

test('all commands: the server\'s total, or where it gives none the commands\' sum, marked', () => {
  const chart = (total, values) => ({ total, indexes: [{ name: 'Total', values }] });
  const cases = [
    // chart, the listing holds the total: what the figure says
    [chart(500, [300, 100, 100]), true, { value: 500, summed: false }],
    [chart(500, [300, 100, 100]), null, { value: 500, summed: false }],   // the listing not asked yet
    [chart(0, [0, 0]), true, { value: 0, summed: false }],               // nothing at all: a true 0
    // The listing lacks it: the document's 0 is no count.
    [chart(0, [300, 100, 100]), false, { value: 500, summed: true }],
    // The listing is old, the document reads 0 beside commands that add up to more.
    [chart(0, [300, 100, 100]), true, { value: 500, summed: true }],
    [chart(null, [300, 100]), true, { value: 400, summed: true }],
  ];
  for (const [shown, listed, expected] of cases) assert.deepEqual(commandTotal(shown, listed), expected, JSON.stringify([shown, listed]));
  assert.equal(listsTotal(listing(['OpenDocument'])), true);
  assert.equal(listsTotal(listing(['OpenDocument']).slice(1)), false);
});
