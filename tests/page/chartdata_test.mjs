// The chart data parser on documents that tvstat writes.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { parseChartData } from '../../web/chartdata.js';

// The documents as the program's end-to-end tests expect them.
function requestHead(scale) {
  return '# begin of file\n# Scale\n' + scale + '\n\n# number of fields\n5\n\n' +
    '# fields\nPer1Minute\nPer5Minute\nPer1Hour\nPer1Day\nTotal\n\n' +
    '# number of indexes\n2\n\n# name\nTotal\n\n# color\n255,0,0\n\n\n# values\n';
}
function requestDocument(scale, totalRow, peakRow) {
  return requestHead(scale) + totalRow + '\n\n# name\nPeak\n\n# color\n0,0,255\n\n\n' +
    '# values\n' + peakRow + '\n# end of file\n';
}
const COMMAND_FIELDS = ['Total', 'CreateDoc', 'DeleteDoc', 'EditDoc', 'Login', 'Navigate', 'OpenAbout',
  'OpenAgent', 'OpenDb', 'OpenDoc', 'OpenElem', 'OpenForm', 'OpenHelp', 'OpenIcon', 'OpenNaviga',
  'OpenServer', 'OpenView', 'ReadForm', 'RequestCert', 'SaveDoc', 'SearcSite', 'SearcView', 'Unknown'];
function commandDocument(scale, row) {
  return '# begin of file\n# Scale\n' + scale + '\n\n# number of fields\n23\n\n' +
    '# fields\n' + COMMAND_FIELDS.join('\n') + '\n\n' +
    '# number of indexes\n1\n\n# name\nTotal\n\n# color\n0,230,0\n\n\n' +
    '# values\n' + row + '\n# end of file\n';
}
const REQUEST_FIELDS = ['Per1Minute', 'Per5Minute', 'Per1Hour', 'Per1Day', 'Total'];
const STATUS = '$ Statistics are not available: input/output error\n';

function chart(scale, fields, indexes) {
  return { scale, fields, indexes, error: null, status: null, complete: true };
}
function picked(doc) {
  const { scale, fields, indexes, error, status, complete } = doc;
  return { scale, fields, indexes, error, status, complete };
}

test('whole documents give every field, index, colour and value', () => {
  const cases = [
    [requestDocument('3000', '11,52,640,12000,12345', '3.5,9,0,0,0'),
      chart(3000, REQUEST_FIELDS, [
        { name: 'Total', color: { r: 255, g: 0, b: 0 }, values: [11, 52, 640, 12000, 12345] },
        { name: 'Peak', color: { r: 0, g: 0, b: 255 }, values: [3.5, 9, 0, 0, 0] }])],
    [requestDocument('10', '0,0,0,0,0', '0,0,0,0,0'),
      chart(10, REQUEST_FIELDS, [
        { name: 'Total', color: { r: 255, g: 0, b: 0 }, values: [0, 0, 0, 0, 0] },
        { name: 'Peak', color: { r: 0, g: 0, b: 255 }, values: [0, 0, 0, 0, 0] }])],
    // The command-count row ends in a comma after its 23 values.
    [commandDocument('1200', '5000,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,'),
      chart(1200, COMMAND_FIELDS, [{ name: 'Total', color: { r: 0, g: 230, b: 0 },
        values: [5000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22] }])],
    // Number texts as the normaliser shortens them.
    [requestDocument('10', '.5,1e3,-7,0.0001,12', '0,0,0,0,0'),
      chart(10, REQUEST_FIELDS, [
        { name: 'Total', color: { r: 255, g: 0, b: 0 }, values: [0.5, 1000, -7, 0.0001, 12] },
        { name: 'Peak', color: { r: 0, g: 0, b: 255 }, values: [0, 0, 0, 0, 0] }])],
  ];
  for (const [text, expected] of cases) {
    assert.deepEqual(picked(parseChartData(text)), expected);
    assert.deepEqual(picked(parseChartData(text.replaceAll('\n', '\r\n'))), expected, 'CRLF');
  }
});

test('a failed query ends the document with its status, and nothing is drawn', () => {
  const cases = [
    // The first reading: no scale yet.
    '# begin of file\n' + STATUS,
    // In the middle of the Total row, behind the last comma written.
    requestHead('3000') + '11,52,640,' + STATUS,
    // The first value of the Peak row: the status begins the line.
    requestDocument('3000', '11,52,640,12000,12345', 'X').replace(/X\n# end of file\n$/, STATUS),
    // In the middle of the command row.
    commandDocument('1200', '5000,1,2,').replace(/\n# end of file\n$/, STATUS),
  ];
  for (const text of cases) {
    const doc = parseChartData(text);
    assert.equal(doc.status, 'Statistics are not available: input/output error', text);
    assert.equal(doc.error, doc.status);
    assert.equal(doc.complete, false);
  }
});

test('a status line alone is the error, as for a missing statistics file', () => {
  const doc = parseChartData('$ Statistics are not available: not found\n');
  assert.equal(doc.error, 'Statistics are not available: not found');
  assert.equal(doc.status, doc.error);
});

test('a document that breaks its own form is an error, not a chart', () => {
  const whole = requestDocument('3000', '11,52,640,12000,12345', '3,9,80,700,0');
  assert.equal(parseChartData(whole).error, null);
  const cases = [
    ['cut before its end', whole.replace('# end of file\n', ''), /ends before/],
    ['cut inside its fields', whole.slice(0, whole.indexOf('Per1Day')), /ends before|announced/],
    ['empty', '', /not a chart/],
    ['a listing', 'Tarvex.Requests.Total=12345;', /not a chart/],
    ['a row short of a value', whole.replace('3,9,80,700,0', '3,9,80,700'), /4 values for 5 fields/],
    ['a row with an empty value', whole.replace('3,9,80,700,0', '3,9,,700,0'), /not followed/],
    ['a value that is no number', whole.replace('3,9,80,700,0', '3,9,n/a,700,0'), /not followed/],
    ['a field too many', whole.replace('Total\n\n# number of indexes', 'Total\nMore\n\n# number of indexes'), /6 fields where 5/],
    ['an index too few', whole.replace('# number of indexes\n2', '# number of indexes\n3'), /2 indexes where 3/],
    ['a colour out of range', whole.replace('255,0,0', '256,0,0'), /not followed/],
    ['a colour of two parts', whole.replace('255,0,0', '255,0'), /not followed/],
    ['a scale that is no count', whole.replace('# Scale\n3000', '# Scale\nabc'), /not followed/],
    ['an unknown heading', whole.replace('# fields', '# labels'), /unexpected line/],
  ];
  for (const [what, text, error] of cases) {
    const doc = parseChartData(text);
    assert.match(doc.error ?? '', error, what);
    assert.equal(doc.status, null, what);
  }
});
