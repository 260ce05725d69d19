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

// Whether the Tarvex.Command listing's items hold the server's total.
export function listsTotal(items) {
  return items.some((item) => item.name === `Tarvex.Command.${TOTAL}`);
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

// The commands of the listing that the document does not chart (it holds a
// fixed set), with their counts: [{ name, value }] in the listing's order.
// `names` the full names that the document's labels were given.
export function unchartedCommands(items, names) {
  const charted = new Set(names.values());
  return items.filter((item) => 'name' in item)
    .map((item) => ({ name: COMMAND.exec(item.name)?.[1], value: Number(item.value) }))
    .filter(({ name, value }) => name !== undefined && name !== TOTAL && !charted.has(name) && Number.isFinite(value));
}

// The document's labels of commands: its fields less the Total.
export function commandLabels(doc) {
  return doc.fields.filter((field) => field !== TOTAL);
}

// The document without its Total field: { fields, indexes, total, scale }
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

// The request-rate windows in minutes, and the words that name each.
const WINDOWS = {
  Per1Minute: { minutes: 1, label: 'Last minute' },
  Per5Minute: { minutes: 5, label: 'Last 5 minutes' },
  Per1Hour: { minutes: 60, label: 'Last hour' },
  Per1Day: { minutes: 1440, label: 'Last day' },
};

// The windows as rates on one scale: each count, its peak too, divided by the
// window's minutes, so that the day's thousands no longer flatten the minute.
// `counts` keeps the values as the server gave them; a field that is not one
// of the windows has no rate and is left out.
export function requestChart(doc) {
  const chart = withoutTotal(doc);
  const kept = chart.fields.map((field, i) => ({ field, i })).filter(({ field }) => field in WINDOWS);
  return {
    fields: kept.map(({ field }) => field),
    labels: kept.map(({ field }) => WINDOWS[field].label),
    indexes: chart.indexes.map((index) => ({ ...index,
      values: kept.map(({ field, i }) => (index.values[i] === null ? null : index.values[i] / WINDOWS[field].minutes)),
      counts: kept.map(({ i }) => index.values[i]) })),
    total: chart.total,
    // The document's scale is a quarter of the count since start, no rate.
    scale: null,
  };
}

// What "All commands" says: the server's total, or where the server gives
// none (its listing lacks it, `listed` false, or the document reads 0 beside
// commands that add up to more) the commands' sum, marked as such.
export function commandTotal(chart, listed = true, uncharted = []) {
  const sum = (chart.indexes[0]?.values ?? []).reduce((a, b) => a + (b ?? 0), 0) +
    uncharted.reduce((a, { value }) => a + value, 0);
  if (chart.total !== null && listed !== false && !(chart.total === 0 && sum > 0)) return { value: chart.total, summed: false };
  return { value: sum, summed: true };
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
