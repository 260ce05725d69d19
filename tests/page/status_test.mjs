// What the page says about the statistics: tvstat-metrics's samples that it
// reads, their age in words, times with their date and zone, failures in one sentence.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { parseSamples, readMetrics } from '../../web/metrics.js';
import { ageText, clockText, failureText } from '../../web/freshness.js';
import { staleAfter } from '../../web/config.js';

const EXPOSITION = `# HELP tvstat_build_info The version of tvstat-metrics and its commit
# TYPE tvstat_build_info gauge
tvstat_build_info{version="1.0.0",revision="3c7821a6d1f1"} 1
# TYPE tarvex_statistics_up gauge
tarvex_statistics_up 1
tarvex_statistics_modified_timestamp_seconds 1797784348.153837483
tarvex_server_info{name="CN=Mail01/O=\\"Acme\\"\\\\x\\n",version="9.0.1"} 1
tarvex_requests_total 12345
`;

test('the samples of an exposition, labels unescaped', () => {
  assert.deepEqual(parseSamples(EXPOSITION).slice(3, 4), [
    { name: 'tarvex_server_info', labels: { name: 'CN=Mail01/O="Acme"\\x\n', version: '9.0.1' }, value: 1 }]);
  assert.equal(parseSamples(EXPOSITION).length, 5);
});

test('the page reads the modification time, up and the version, and nothing it cannot', () => {
  const cases = [
    [EXPOSITION, { modified: 1797784348154, up: true, version: '1.0.0' }],
    // Up is 0: no modification time to read.
    ['tvstat_build_info{version="1.0.0",revision="x"} 1\ntarvex_statistics_up 0\n' +
      'tarvex_statistics_error_info{reason="Statistics are not available: not found"} 1\n',
    { modified: null, up: false, version: '1.0.0' }],
    // An older tvstat-metrics, or not one at all.
    ['tarvex_statistics_up{reason="x"} 1\n', { modified: null, up: true, version: null }],
    ['<html>Not Found</html>', { modified: null, up: null, version: null }],
    ['tarvex_statistics_modified_timestamp_seconds NaN\n', { modified: null, up: null, version: null }],
    ['tarvex_statistics_modified_timestamp_seconds 0\n', { modified: null, up: null, version: null }],
  ];
  for (const [text, expected] of cases) assert.deepEqual(readMetrics(text), expected, text);
});

test('an age in words, rounded down to its largest unit', () => {
  const cases = [[-3, '0 seconds'], [0, '0 seconds'], [1, '1 second'], [59.9, '59 seconds'], [60, '1 minute'],
    [119, '1 minute'], [3599, '59 minutes'], [3600, '1 hour'], [7300, '2 hours'], [86400, '1 day'], [200000, '2 days']];
  for (const [seconds, text] of cases) assert.equal(ageText(seconds), text, String(seconds));
});

test('the stale threshold of the meta tag, 300 seconds unless a positive number', () => {
  const cases = [['300', 300], ['7200', 7200], [' 90.5 ', 90.5], ['0', 300], ['-5', 300], ['5m', 300], ['', 300], [undefined, 300]];
  for (const [text, seconds] of cases) assert.equal(staleAfter(text), seconds, String(text));
});

test('a time has its zone, and its date when it is not today', () => {
  process.env.TZ = 'UTC';
  const now = Date.UTC(2026, 11, 20, 16, 30, 0);
  assert.equal(clockText(Date.UTC(2026, 11, 20, 9, 5, 7), now, 'en-GB'), '09:05:07 UTC');
  assert.equal(clockText(Date.UTC(2026, 11, 19, 23, 59, 59), now, 'en-GB'), '19 Dec 2026, 23:59:59 UTC');
  assert.equal(clockText(Date.UTC(2025, 11, 20, 16, 30, 0), now, 'en-US'), 'Dec 20, 2025, 04:30:00 PM UTC');
});

test('the failures of a refresh in one sentence: each message once, with its parts unless all failed', () => {
  const all = ['Server', 'Mem', 'Disk'].map((part) => ({ part, message: 'Statistics are not available: not found' }));
  assert.equal(failureText(all, 3), 'Statistics are not available: not found');
  assert.equal(failureText(all.slice(2), 3), 'Statistics are not available: not found (Disk)');
  assert.equal(failureText([{ part: 'Disk', message: 'Error retrieving statistics' },
    { part: 'the server name', message: 'tvstat did not answer within 10 seconds' },
    { part: 'Mem', message: 'Error retrieving statistics' }], 6),
  'Error retrieving statistics (Disk, Mem); tvstat did not answer within 10 seconds (the server name)');
});
