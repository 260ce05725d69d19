// Chart data documents: "# begin of file" to "# end of file", read into
// { scale, fields, indexes: [{ name, color, values }] }.
//
// A document that carries a status line ("$ ..."), stops before its end or
// breaks its own counts gives `error` and no chart: a part of a document is
// never drawn as if it were the whole.

const STATUS = '$ ';

function finish(result, error) {
  result.error = error;
  return result;
}

// The text of a status line, which begins a line or, when a reading failed in
// the middle of a row, follows the last comma written; else null.
function statusIn(line) {
  if (line.startsWith(STATUS)) return line.slice(STATUS.length);
  const at = line.indexOf(',' + STATUS);
  return at < 0 ? null : line.slice(at + 1 + STATUS.length);
}

// A count or a grid step: plain digits only.
function readCount(text) {
  return /^\d+$/.test(text) ? Number(text) : NaN;
}

// "255,0,0" to { r, g, b }, or null.
function readColor(text) {
  const parts = text.split(',');
  if (parts.length !== 3 || !parts.every((p) => /^\d{1,3}$/.test(p))) return null;
  const [r, g, b] = parts.map(Number);
  if (r > 255 || g > 255 || b > 255) return null;
  return { r, g, b };
}

// A row of number texts, one per field; the command-count row ends in a comma.
function readValues(text) {
  const pieces = text.split(',');
  if (pieces.length > 1 && pieces[pieces.length - 1] === '') pieces.pop();
  const values = pieces.map((p) => (/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(p) ? Number(p) : NaN));
  return values.some(Number.isNaN) ? null : values;
}

// The line that follows each heading, read into the document; false when it is not one.
const SINGLE = {
  '# Scale': (line, doc) => { doc.scale = readCount(line); return !Number.isNaN(doc.scale); },
  '# number of fields': (line, doc) => { doc.fieldCount = readCount(line); return !Number.isNaN(doc.fieldCount); },
  '# number of indexes': (line, doc) => { doc.indexCount = readCount(line); return !Number.isNaN(doc.indexCount); },
  '# name': (line, doc) => { doc.indexes.push({ name: line, color: null, values: null }); return line !== ''; },
  '# color': (line, doc) => { const index = doc.indexes.at(-1); return !!index && !!(index.color = readColor(line)); },
  '# values': (line, doc) => { const index = doc.indexes.at(-1); return !!index && !!(index.values = readValues(line)); },
};

function checkCounts(doc) {
  if (Number.isNaN(doc.scale)) return 'no "# Scale"';
  if (doc.fields.length !== doc.fieldCount) return `${doc.fields.length} fields where ${doc.fieldCount} were announced`;
  if (doc.indexes.length !== doc.indexCount) return `${doc.indexes.length} indexes where ${doc.indexCount} were announced`;
  for (const index of doc.indexes) {
    if (!index.color) return `index "${index.name}" has no colour`;
    if (!index.values) return `index "${index.name}" has no values`;
    if (index.values.length !== doc.fieldCount) return `index "${index.name}" has ${index.values.length} values for ${doc.fieldCount} fields`;
  }
  return null;
}

// Parses one response body. Result: { scale, fields, indexes, complete, error, status }
// where `status` is the "$ " line's text when the program reported a failure.
export function parseChartData(text) {
  const doc = { scale: NaN, fieldCount: NaN, indexCount: NaN, fields: [], indexes: [], complete: false, error: null, status: null };
  const lines = text.split(/\r?\n/);
  let i = 0;
  while (i < lines.length && lines[i] === '') i++;
  if (lines[i] !== '# begin of file') {
    doc.status = lines[i] === undefined ? null : statusIn(lines[i]);
    return finish(doc, doc.status ?? 'not a chart data document');
  }
  for (i++; i < lines.length; i++) {
    const line = lines[i];
    // A failed reading ends the document where it stood.
    doc.status = statusIn(line);
    if (doc.status !== null) return finish(doc, doc.status);
    if (line === '') continue;
    if (line === '# end of file') { doc.complete = true; break; }
    if (line === '# fields') {
      while (i + 1 < lines.length && lines[i + 1] !== '' && !lines[i + 1].startsWith('# ') && statusIn(lines[i + 1]) === null)
        doc.fields.push(lines[++i]);
      continue;
    }
    const read = SINGLE[line];
    if (!read) return finish(doc, `unexpected line "${line}"`);
    const next = lines[i + 1];
    if (next !== undefined && statusIn(next) !== null) continue;  // reported on the next pass
    if (next === undefined || !read(next, doc)) return finish(doc, `"${line}" is not followed by its value`);
    i++;
  }
  if (!doc.complete) return finish(doc, 'the document ends before "# end of file"');
  return finish(doc, checkCounts(doc));
}
