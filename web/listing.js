// Statistics listings: "name=value;" pairs, with "$ " status lines among them.

const STATUS = '$ ';

// Where the value that starts at `from` ends: the first ";" that is followed by
// the end, a line end, a status line or the next name of the facility. A value
// may itself hold ";" (and "=", as a server name does).
function valueEnd(text, from, prefix) {
  for (let at = text.indexOf(';', from); at >= 0; at = text.indexOf(';', at + 1)) {
    const rest = at + 1;
    if (rest === text.length || text[rest] === '\n' || text[rest] === '\r' ||
        text.startsWith(STATUS, rest) || (prefix && text.startsWith(prefix, rest)))
      return at;
  }
  return -1;
}

// Parses one response body into its items in the order written:
// { name, value } for a pair, { status } for a status line (without "$ ").
// `facility` ("Mem") tells where one pair stops and the next begins.
// What cannot be read becomes { status } too, so it is never shown as a value.
export function parseListing(text, facility = '') {
  const prefix = facility ? facility + '.' : '';
  const items = [];
  let at = 0;
  while (at < text.length) {
    if (text[at] === '\n' || text[at] === '\r') { at++; continue; }
    if (text.startsWith(STATUS, at)) {
      const end = text.indexOf('\n', at);
      items.push({ status: text.slice(at + STATUS.length, end < 0 ? text.length : end).replace(/\r$/, '') });
      at = end < 0 ? text.length : end + 1;
      continue;
    }
    const equals = text.indexOf('=', at);
    const end = equals < 0 ? -1 : valueEnd(text, equals + 1, prefix);
    const lineEnd = text.indexOf('\n', at);
    if (end < 0 || (lineEnd >= 0 && lineEnd < equals)) {
      const stop = lineEnd < 0 ? text.length : lineEnd;
      items.push({ status: `unreadable response: ${text.slice(at, stop)}` });
      at = stop + 1;
      continue;
    }
    items.push({ name: text.slice(at, equals), value: text.slice(equals + 1, end) });
    at = end + 1;
  }
  return items;
}

// The byte counts among the statistics: the memory figures and each drive's
// size and free space.
export function isByteCount(name) {
  return name === 'Mem.Free' || name === 'Mem.Allocated' || name === 'Mem.Total' ||
    /^Disk\..+\.(Size|Free)$/.test(name);
}
