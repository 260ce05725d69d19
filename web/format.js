// Numbers as the reader's browser groups them, and byte counts in binary units.

const whole = new Intl.NumberFormat(undefined, { maximumFractionDigits: 20 });
const tenths = new Intl.NumberFormat(undefined, { minimumFractionDigits: 1, maximumFractionDigits: 1 });

// A number text of the statistics grouped ("107374182400" as "107,374,182,400"
// in English); any other text (a version "9.0.1", a name) as it stands.
export function numberText(text) {
  const value = String(text);
  if (!/^-?\d+(\.\d+)?$/.test(value)) return value;
  const number = Number(value);
  // Past 2^53 the digits themselves are kept: grouping would round them.
  return Number.isSafeInteger(Math.trunc(number)) ? whole.format(number) : value;
}

// A value that need not be whole, a rate: a whole number as it is, else one
// decimal from 1 up and two figures below it, so that 0.49 does not read as 0.
export function roundedText(value) {
  if (Number.isInteger(value) || !Number.isFinite(value)) return numberText(value);
  return numberText(Math.abs(value) >= 1 ? Math.round(value * 10) / 10 : Number(value.toPrecision(2)));
}

const UNITS = ['bytes', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB', 'EiB'];

// 25273032704 -> "23.5 GiB"; a count below 1 KiB stays in bytes.
export function readableBytes(bytes) {
  let value = Number(bytes);
  if (!Number.isFinite(value) || value < 0) return '';
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) { value /= 1024; unit++; }
  // 1048575 bytes is 1023.999 KiB: shown rounded, that is the next unit's 1.0.
  if (unit > 0 && unit < UNITS.length - 1 && value.toFixed(1) === '1024.0') { value /= 1024; unit++; }
  return unit === 0 ? `${whole.format(value)} bytes` : `${tenths.format(Number(value.toFixed(1)))} ${UNITS[unit]}`;
}
