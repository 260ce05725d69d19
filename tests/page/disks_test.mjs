// The drive rows of the Disk listing and the warning threshold.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { driveRows, percentText } from '../../web/disks.js';
import { warningThreshold } from '../../web/config.js';
import { parseListing } from '../../web/listing.js';

const GB = 1e9;

test('each drive is one row of size, free, used and share, in the order the listing names them', () => {
  const listing = 'Disk.C.Free=21474836480;Disk.C.Size=107374182400;' +
    'Disk.D.Size=500000000000;Disk.D.Free=25000000000;Disk.Fixed.Other=2;' +
    'Disk.Net.Share.Size=1000;Disk.Net.Share.Free=1000;Disk.E.Free=5;';
  assert.deepEqual(driveRows(parseListing(listing, 'Disk'), 0.9), [
    { drive: 'C', size: 107374182400, free: 21474836480, used: 85899345920, share: 0.8, warning: false },
    { drive: 'D', size: 500 * GB, free: 25 * GB, used: 475 * GB, share: 0.95, warning: true },
    // A drive name may hold dots; a full-free drive uses nothing.
    { drive: 'Net.Share', size: 1000, free: 1000, used: 0, share: 0, warning: false },
    // Free space alone: no share to show.
    { drive: 'E', size: null, free: 5, used: null, share: null, warning: false },
  ]);
});

test('figures that do not add up give no share and no warning', () => {
  const cases = [
    // listing: size, free, used, share
    ['Disk.X.Size=100;Disk.X.Free=101;', 100, 101, null, null],      // more free than size
    ['Disk.X.Size=0;Disk.X.Free=0;', 0, 0, null, null],
    ['Disk.X.Size=1e9;Disk.X.Free=5;', null, 5, null, null],         // not plain digits
    ['Disk.X.Size=100;Disk.X.Free=;', 100, null, null, null],
    ['Disk.X.Size=100;Disk.X.Free=0;', 100, 0, 100, 1],
  ];
  for (const [listing, size, free, used, share] of cases) {
    const [row] = driveRows(parseListing(listing, 'Disk'), 0.9);
    assert.deepEqual(row, { drive: 'X', size, free, used, share, warning: share === 1 }, listing);
  }
  // Status lines and other statistics make no rows.
  assert.deepEqual(driveRows(parseListing('$ Error retrieving statistics\nDisk.Count=2;', 'Disk'), 0.9), []);
});

test('the warning is for a share above the threshold', () => {
  const row = (free, threshold) => driveRows([{ name: 'Disk.C.Size', value: '1000' },
    { name: 'Disk.C.Free', value: String(free) }], threshold)[0].warning;
  assert.equal(row(100, 0.9), false);   // 90 % exactly
  assert.equal(row(99, 0.9), true);
  assert.equal(row(500, 0.5), false);
  assert.equal(row(499, 0.5), true);
  assert.equal(row(0, 1), false);       // a threshold of 100 %: never
  assert.equal(row(1000, 0), false);    // of 0 %: any use at all
  assert.equal(row(999, 0), true);
});

test('the threshold of the meta tag is a percentage; anything else is the default', () => {
  const cases = [['90', 0.9], ['75', 0.75], ['99.5', 0.995], [' 80 ', 0.8], ['0', 0], ['100', 1],
    ['101', 0.9], ['-5', 0.9], ['90%', 0.9], ['', 0.9], [null, 0.9], [undefined, 0.9], ['0x50', 0.9]];
  for (const [text, fraction] of cases) assert.equal(warningThreshold(text), fraction, String(text));
});

test('shares show in tenths of a percent, never rounded up', () => {
  const cases = [[0, '0.0 %'], [0.8, '80.0 %'], [0.29, '29.0 %'], [0.8999, '89.9 %'], [0.95, '95.0 %'],
    [0.99999, '99.9 %'], [1, '100.0 %'], [1 / 3, '33.3 %']];
  for (const [share, text] of cases) assert.equal(percentText(share), text, String(share));
});
