// What the bar charts draw of their documents: the totals apart, the commands
// under the full names of the listing, by count or in the document's order.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { commandChart, commandNames, requestChart } from '../../web/charts.js';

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

test('the request rate: the count since start is a figure, not a bar, and the Peak has no bar for it', () => {
  const doc = { scale: 3000, fields: ['Per1Minute', 'Per5Minute', 'Per1Hour', 'Per1Day', 'Total'],
    indexes: [{ name: 'Total', color: { r: 255, g: 0, b: 0 }, values: [11, 52, 640, 12000, 12345] },
      { name: 'Peak', color: { r: 0, g: 0, b: 255 }, values: [3, 9, 80, 700, 0] }] };
  assert.deepEqual(requestChart(doc), { scale: 3000, total: 12345, fields: ['Per1Minute', 'Per5Minute', 'Per1Hour', 'Per1Day'],
    indexes: [{ name: 'Total', color: { r: 255, g: 0, b: 0 }, values: [11, 52, 640, 12000] },
      { name: 'Peak', color: { r: 0, g: 0, b: 255 }, values: [3, 9, 80, 700] }] });
  // A document without the field is drawn whole.
  const windows = { ...doc, fields: doc.fields.slice(0, 4), indexes: doc.indexes.map((index) => ({ ...index, values: index.values.slice(0, 4) })) };
  assert.deepEqual(requestChart(windows), { ...windows, total: null });
});
