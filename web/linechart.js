// Draws the request-rate history as lines over time: one line per series,
// broken where a refresh brought nothing, with a time axis below.

import { element } from './barchart.js';
import { lineRuns, timeLabel, timeTicks, valueScale } from './history.js';

const PLOT_HEIGHT = 180;
const LEFT = 64;
const RIGHT = 16;
const TOP = 12;
const BOTTOM = 26;
const TICK_ROOM = 64;   // pixels per time label
const MIN_SPAN = 60 * 1000;

// `points` as history.js keeps them; `series` [{ name, field, label, color }];
// `maxStep` the longest step in milliseconds that a line still bridges;
// `offset` the local time's lead on UTC in milliseconds.
export function drawHistoryChart(points, series, { width, maxStep, offset, title }) {
  const plotRight = width - RIGHT;
  const height = TOP + PLOT_HEIGHT + BOTTOM;
  // A young history still gets a minute's axis, its points at the right.
  const end = points.at(-1).t, start = Math.min(points[0].t, end - MIN_SPAN);
  const runs = series.map(({ name, field }) => lineRuns(points, name, field, maxStep));
  const highest = Math.max(0, ...runs.flat(2).map(({ value }) => value));
  const scale = valueScale(highest);
  const x = (t) => LEFT + ((t - start) / (end - start)) * (plotRight - LEFT);
  const y = (value) => TOP + PLOT_HEIGHT - (Math.max(0, value) / scale.high) * PLOT_HEIGHT;

  const svg = element('svg', { viewBox: `0 0 ${width} ${height}`, width, height, role: 'img', 'aria-label': title });
  for (let value = 0; value <= scale.high; value += scale.step) {
    svg.append(element('line', { class: 'grid', x1: LEFT, x2: plotRight, y1: y(value), y2: y(value) }));
    svg.append(element('text', { class: 'y-label', x: LEFT - 6, y: y(value) + 4, 'text-anchor': 'end' }, String(value)));
  }
  const ticks = timeTicks(start, end, Math.max(1, Math.floor((plotRight - LEFT) / TICK_ROOM)), offset);
  for (const t of ticks.ticks) {
    svg.append(element('line', { class: 'tick', x1: x(t), x2: x(t), y1: TOP + PLOT_HEIGHT, y2: TOP + PLOT_HEIGHT + 4 }));
    // A label at the right end would run out of the chart: it ends at its tick.
    const anchor = x(t) > plotRight - TICK_ROOM / 2 ? 'end' : 'middle';
    svg.append(element('text', { class: 'x-label time-label', x: x(t), y: TOP + PLOT_HEIGHT + 16, 'text-anchor': anchor,
      'data-time': t }, timeLabel(t, ticks.step, offset)));
  }
  svg.append(element('line', { class: 'axis', x1: LEFT, x2: plotRight, y1: y(0), y2: y(0) }));
  // Where a refresh failed: a mark on the time axis, so that a gap reads as one.
  for (const point of points.filter(({ values }) => values === null))
    svg.append(element('line', { class: 'failed', x1: x(point.t), x2: x(point.t), y1: TOP, y2: TOP + PLOT_HEIGHT,
      'data-time': point.t }));
  series.forEach(({ name, field, color }, s) => {
    for (const run of runs[s]) {
      const common = { class: 'line', stroke: color, 'data-series': name, 'data-field': field,
        'data-values': run.map(({ value }) => value).join(' ') };
      // A run of one point has no length: a dot shows it.
      svg.append(run.length === 1
        ? element('circle', { ...common, cx: x(run[0].t), cy: y(run[0].value), r: 2.5, fill: color })
        : element('polyline', { ...common, fill: 'none',
          points: run.map(({ t, value }) => `${x(t).toFixed(1)},${y(value).toFixed(1)}`).join(' ') }));
    }
  });
  return svg;
}

// The text alternative: one row per refresh, the newest first. Its rows cost
// more than the chart, so a closed table (`rows` false) is given without them.
export function drawHistoryTable(points, series, offset, rows = true) {
  const details = document.createElement('details');
  details.className = 'values';
  const summary = document.createElement('summary');
  summary.textContent = `Values as a table (${points.length} ${points.length === 1 ? 'refresh' : 'refreshes'})`;
  const table = document.createElement('table');
  const head = table.createTHead().insertRow();
  head.append(Object.assign(document.createElement('th'), { scope: 'col', textContent: 'Time' }));
  for (const { label } of series) head.append(Object.assign(document.createElement('th'), { scope: 'col', textContent: label }));
  const body = table.createTBody();
  for (const { t, values } of rows ? [...points].reverse() : []) {
    const row = body.insertRow();
    const time = document.createElement('time');
    time.dateTime = new Date(t).toISOString();
    time.textContent = timeLabel(t, 0, offset);
    row.append(Object.assign(document.createElement('th'), { scope: 'row' }));
    row.cells[0].append(time);
    for (const { name, field } of series) {
      const value = values?.[name]?.[field];
      const cell = row.insertCell();
      cell.textContent = typeof value === 'number' ? String(value) : 'no data';
      if (typeof value !== 'number') cell.className = 'missing';
    }
  }
  details.append(summary, table);
  return details;
}

// A sentence for screen readers: the span and each series' latest and highest value.
export function historySummary(points, series, offset) {
  const first = timeLabel(points[0].t, 0, offset), last = timeLabel(points.at(-1).t, 0, offset);
  const parts = series.map(({ name, field, label }) => {
    const known = points.map(({ values }) => values?.[name]?.[field]).filter((value) => typeof value === 'number');
    if (known.length === 0) return `${label}: no data`;
    return `${label}: latest ${known.at(-1)}, highest ${Math.max(...known)}`;
  });
  const failed = points.filter(({ values }) => values === null).length;
  return `From ${first} to ${last}, ${points.length} ${points.length === 1 ? 'refresh' : 'refreshes'}` +
    (failed ? `, ${failed} failed` : '') + `. ${parts.join('; ')}.`;
}
