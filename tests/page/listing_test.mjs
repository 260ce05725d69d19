// The listing parser and the readable byte counts.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { isByteCount, parseListing } from '../../web/listing.js';
import { readableBytes } from '../../web/format.js';

test('pairs and status lines come back in the order written', () => {
  const cases = [
    ['Server', 'Server.Name=CN=Mail01/O=Acme;Server.Version=9.0.1;Server.Users=42;',
      [{ name: 'Server.Name', value: 'CN=Mail01/O=Acme' }, { name: 'Server.Version', value: '9.0.1' },
        { name: 'Server.Users', value: '42' }]],
    ['Mem', 'Mem.Free=536870912;Mem.Allocated=1073741824;Mem.Total=25273032704;',
      [{ name: 'Mem.Free', value: '536870912' }, { name: 'Mem.Allocated', value: '1073741824' },
        { name: 'Mem.Total', value: '25273032704' }]],
    // The facility is empty: the status line, then the total behind it.
    ['Mem', '$ Error retrieving statistics\nMem.Total=25273032704;',
      [{ status: 'Error retrieving statistics' }, { name: 'Mem.Total', value: '25273032704' }]],
    ['Disk', '$ Statistics are not available: not found\n',
      [{ status: 'Statistics are not available: not found' }]],
    // A record that cannot be walked: the pairs before it, then the status.
    ['Disk', 'Disk.C.Free=1;$ Error retrieving statistics\n',
      [{ name: 'Disk.C.Free', value: '1' }, { status: 'Error retrieving statistics' }]],
    // A value may hold ";" and "=", and an empty one is still a pair.
    ['Server', 'Server.Note=a;b=c;Server.Empty=;Server.X=1;',
      [{ name: 'Server.Note', value: 'a;b=c' }, { name: 'Server.Empty', value: '' }, { name: 'Server.X', value: '1' }]],
    ['Server', '', []],
    ['Server', 'garbage', [{ status: 'unreadable response: garbage' }]],
  ];
  for (const [facility, text, expected] of cases) assert.deepEqual(parseListing(text, facility), expected, text);
});

test('byte counts read in binary units', () => {
  const cases = [[0, '0 bytes'], [1023, '1,023 bytes'], [1024, '1.0 KiB'], [1536, '1.5 KiB'],
    [1048575, '1.0 MiB'], [1048576, '1.0 MiB'], [1043332, '1,018.9 KiB'], [500000000000, '465.7 GiB'],
    [25273032704, '23.5 GiB'], [2 ** 53, '8.0 PiB'], ['12', '12 bytes'], [-1, ''], ['x', '']];
  for (const [bytes, text] of cases) assert.equal(readableBytes(bytes), text, String(bytes));
});

test('the byte counts are the memory figures and each drive\'s size and free space', () => {
  const counts = ['Mem.Free', 'Mem.Allocated', 'Mem.Total', 'Disk.C.Size', 'Disk.C.Free', 'Disk.Net.Share.Free'];
  const others = ['Server.Users', 'Mem.Free.Count', 'Mem.Peak', 'Disk.Fixed', 'Disk.Size', 'Disk..Free',
    'Disk.C.SizeX', 'Tarvex.Requests.Total', 'mem.free'];
  for (const name of counts) assert.equal(isByteCount(name), true, name);
  for (const name of others) assert.equal(isByteCount(name), false, name);
});
