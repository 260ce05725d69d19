// The drives of the Disk listing: each drive's size and free space, read into
// one row with its used space and used share.

import { readableBytes } from './format.js';

const DRIVE = /^Disk\.(.+)\.(Size|Free)$/;

// A byte count: plain digits only, so that a damaged value is never counted.
function readBytes(text) {
  return /^\d+$/.test(text) ? Number(text) : null;
}

// The listing's pairs ({ name, value }) to one row per drive, in the order in
// which the drives first appear:
//   { drive, size, free, used, share, warning }
// size and free are byte counts or null when the listing lacks them or they
// are not digits; used and share (0 to 1) are null unless both are known and
// free does not exceed size; warning is set when the share is above
// `threshold` (a fraction).
export function driveRows(items, threshold) {
  const drives = new Map();
  for (const item of items) {
    const match = 'name' in item ? DRIVE.exec(item.name) : null;
    if (!match) continue;
    const [, drive, kind] = match;
    if (!drives.has(drive)) drives.set(drive, { drive, size: null, free: null });
    drives.get(drive)[kind === 'Size' ? 'size' : 'free'] = readBytes(item.value);
  }
  return [...drives.values()].map(({ drive, size, free }) => {
    const known = size !== null && free !== null && size > 0 && free <= size;
    const used = known ? size - free : null;
    const share = known ? used / size : null;
    return { drive, size, free, used, share, warning: share !== null && share > threshold };
  });
}

// A share as the page shows it, in tenths of a percent rounded down, so that
// a share just below the threshold or below full never looks like it.
export function percentText(share) {
  return `${(Math.floor(share * 1000 + 1e-9) / 10).toFixed(1)} %`;
}

export function bytesText(bytes) {
  return bytes === null ? '—' : readableBytes(bytes);
}
