// What the two bar charts draw of their documents. A document's "Total" field
// is a count since start (request rate) or the sum of the others (commands):
// it stands beside the chart as a figure, never as a bar among them.

export const TOTAL = 'Total';
const COMMAND = /^Tarvex\.Command\.(.+)$/;

// `label` is what the chart document calls a command: its full name cut down
// (CreateDocument as CreateDoc, SearchSite as SearcSite), each letter taken in order.
function cutFrom(label, name) {
  if (label[0] !== name[0]) return false;
  let at = 0;
  for (const letter of name) if (letter === label[at]) at++;
  return at === label.length;
}

// The full command names of the Tarvex.Command listing's items for the
// document's labels: Map label -> name. A label that fits several names takes
// the one that begins with it, else the one with its value; one that fits
// none keeps no name.
export function commandNames(labels, items, values = new Map()) {
  const names = items.filter((item) => 'name' in item)
    .map((item) => ({ name: COMMAND.exec(item.name)?.[1], value: item.value }))
    .filter(({ name }) => name !== undefined && name !== TOTAL);
  const found = new Map(), taken = new Set();
  for (const label of labels) {
    if (label === TOTAL) continue;
    const fits = names.filter(({ name }) => !taken.has(name) && cutFrom(label, name));
    const chosen = fits.find(({ name }) => name === label) ?? (fits.length === 1 ? fits[0] : null) ??
      fits.find(({ name }) => name.startsWith(label)) ??
      fits.find(({ value }) => values.has(label) && Number(value) === values.get(label)) ?? fits[0];
    if (chosen) { found.set(label, chosen.name); taken.add(chosen.name); }
  }
  return found;
}

// The document's labels of commands: its fields less the Total.
export function commandLabels(doc) {
  return doc.fields.filter((field) => field !== TOTAL);
}

// The document without its Total field: { fields, labels, indexes, total }
// where `total` is the first index's value of that field (null without one).
function withoutTotal(doc) {
  const at = doc.fields.indexOf(TOTAL);
  const keep = (values) => values.filter((_, i) => i !== at);
  return {
    fields: at < 0 ? doc.fields : keep(doc.fields),
    indexes: doc.indexes.map((index) => ({ ...index, values: at < 0 ? index.values : keep(index.values) })),
    total: at < 0 ? null : doc.indexes[0]?.values[at] ?? null,
    scale: doc.scale,
  };
}

export function requestChart(doc) {
  return withoutTotal(doc);
}

// The commands under their full names (`names` from commandNames), by count,
// the largest first, or (`order` "document") in the document's order.
export function commandChart(doc, names, order = 'count') {
  const chart = withoutTotal(doc);
  const columns = chart.fields.map((field, i) => ({ field: names.get(field) ?? field, i }));
  const first = chart.indexes[0]?.values ?? [];
  if (order === 'count') columns.sort((a, b) => first[b.i] - first[a.i] || a.i - b.i);
  return {
    ...chart,
    fields: columns.map(({ field }) => field),
    indexes: chart.indexes.map((index) => ({ ...index, values: columns.map(({ i }) => index.values[i]) })),
    // The document's scale is a quarter of the total that is no longer drawn.
    scale: null,
  };
}
