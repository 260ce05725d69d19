// The history of the request rate: what each refresh brought, for the last
// hour. A point is { t, values } with t in milliseconds since the epoch and
// values { <index>: { <field>: number } } from the chart document, or null
// for a refresh that brought none: that leaves a gap, never a zero.

export const SPAN_MS = 60 * 60 * 1000;
const FORMAT = 1;

// The values of a parsed chart data document, or null when it has an error.
export function valuesOf(doc) {
  if (!doc || doc.error) return null;
  const values = {};
  for (const index of doc.indexes)
    values[index.name] = Object.fromEntries(doc.fields.map((field, f) => [field, index.values[f]]));
  return values;
}

// How many points an hour holds at the refresh period: one more than fit
// in it, so that the oldest still reaches the hour back.
export function capacity(periodSeconds, span = SPAN_MS) {
  return Math.ceil(span / (Math.max(0.1, periodSeconds) * 1000)) + 1;
}

// Adds a point; drops those that fall out of the span behind it and, beyond
// `limit`, the oldest. A point older than the last one (the clock went back)
// starts the history anew rather than drawing time backwards.
export function addPoint(points, t, values, { span = SPAN_MS, limit = Infinity } = {}) {
  if (points.length > 0 && t < points.at(-1).t) points.length = 0;
  points.push({ t, values });
  let first = 0;
  while (first < points.length && points[first].t < t - span) first++;
  first = Math.max(first, points.length - limit);
  if (first > 0) points.splice(0, first);
  return points;
}

// Two lists of points (this tab's and what other tabs saved) as one, in time
// order, each time once, within `span` of the newest and at most `limit`.
export function mergePoints(a, b, { span = SPAN_MS, limit = Infinity } = {}) {
  const byTime = new Map([...b, ...a].map((point) => [point.t, point]));
  const points = [...byTime.values()].sort((x, y) => x.t - y.t);
  const newest = points.at(-1)?.t ?? 0;
  const kept = points.filter(({ t }) => t >= newest - span);
  return kept.slice(Math.max(0, kept.length - limit));
}

// The points and the name of the server that they are of (null when not known).
export function saveText(points, server = null) {
  return JSON.stringify({ format: FORMAT, server, points: points.map(({ t, values }) => [t, values]) });
}

function validValues(values) {
  if (values === null) return true;
  if (typeof values !== 'object' || Array.isArray(values)) return false;
  return Object.values(values).every((fields) => fields && typeof fields === 'object' && !Array.isArray(fields) &&
    Object.values(fields).every((value) => typeof value === 'number' && Number.isFinite(value)));
}

// saveText's text read back: { server, points } with the points that are well
// formed, in time order and at most `span` older than `now`; an empty history
// (and no server) for anything else.
export function loadSaved(text, now, { span = SPAN_MS, limit = Infinity } = {}) {
  const none = { server: null, points: [] };
  let saved;
  try { saved = JSON.parse(text); } catch { return none; }
  if (!saved || saved.format !== FORMAT || !Array.isArray(saved.points)) return none;
  const server = typeof saved.server === 'string' ? saved.server : null;
  const points = [];
  for (const entry of saved.points) {
    if (!Array.isArray(entry) || entry.length !== 2) return none;
    const [t, values] = entry;
    if (!Number.isFinite(t) || t > now || (points.length > 0 && t < points.at(-1).t) || !validValues(values)) return none;
    if (t >= now - span) points.push({ t, values });
  }
  return { server, points: points.slice(Math.max(0, points.length - limit)) };
}

// The runs of one series' field: [{ t, value }] each, broken where a point
// has no value for it and where two points lie more than `maxStep` apart
// (the page was closed or paused: nothing is known in between).
export function lineRuns(points, series, field, maxStep = Infinity) {
  const runs = [];
  let run = null;
  for (const { t, values } of points) {
    const value = values?.[series]?.[field];
    if (typeof value !== 'number') { run = null; continue; }
    if (run && t - run.at(-1).t > maxStep) run = null;
    if (!run) runs.push(run = []);
    run.push({ t, value });
  }
  return runs;
}
