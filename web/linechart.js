// Draws the request-rate history as lines over time: one line per series,
// broken where a refresh brought nothing, with a time axis below.

import { svg } from './dom.js';
import { markStyle } from './colors.js';
import { drawGrid, niceScale } from './axis.js';
import { numberText } from './format.js';
import { lineRuns } from './history.js';
import { drawValueTable } from './valuetable.js';

const PLOT_HEIGHT = 180;
const LEFT = 64;
const RIGHT = 16;
const TOP = 12;
const BOTTOM = 26;
const TICK_ROOM = 64;   // pixels per time label
const MIN_SPAN = 60 * 1000;

const SECOND = 1000, MINUTE = 60 * SECOND, HOUR = 60 * MINUTE;
const TICK_STEPS = [5 * SECOND, 10 * SECOND, 15 * SECOND, 30 * SECOND, MINUTE, 2 * MINUTE, 5 * MINUTE,
  10 * MINUTE, 15 * MINUTE, 30 * MINUTE, HOUR];

// The time axis: the smallest round step that puts at most `most` ticks
// between start and end, and the ticks at whole multiples of it in local
// time (`offset` is the local time's lead on UTC in milliseconds).
export function timeTicks(start, end, most, offset = 0) {
  const span = Math.max(0, end - start);
  const step = TICK_STEPS.find((candidate) => Math.floor(span / candidate) + 1 <= most) ?? TICK_STEPS.at(-1);
  const ticks = [];
  for (let t = Math.ceil((start + offset) / step) * step - offset; t <= end; t += step) ticks.push(t);
  return { step, ticks };
}

const two = (number) => String(number).padStart(2, '0');

// A tick's text in local time: with seconds when the step is under a minute.
export function timeLabel(t, step, offset = 0) {
  const local = new Date(t + offset);
  const text = `${two(local.getUTCHours())}:${two(local.getUTCMinutes())}`;
  return step < MINUTE ? `${text}:${two(local.getUTCSeconds())}` : text;
}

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
  const scale = niceScale(highest);
  const x = (t) => LEFT + ((t - start) / (end - start)) * (plotRight - LEFT);
  const y = (value) => TOP + PLOT_HEIGHT - (Math.max(0, value) / scale.high) * PLOT_HEIGHT;

  const chart = svg('svg', { viewBox: `0 0 ${width} ${height}`, width, height, role: 'img', 'aria-label': title });
  const lines = [];
  for (let value = 0; value <= scale.high; value += scale.step) lines.push(value);
  drawGrid(chart, lines, y, LEFT, plotRight);
  const ticks = timeTicks(start, end, Math.max(1, Math.floor((plotRight - LEFT) / TICK_ROOM)), offset);
  for (const t of ticks.ticks) {
    chart.append(svg('line', { class: 'tick', x1: x(t), x2: x(t), y1: TOP + PLOT_HEIGHT, y2: TOP + PLOT_HEIGHT + 4 }));
    // A label at the right end would run out of the chart: it ends at its tick.
    const anchor = x(t) > plotRight - TICK_ROOM / 2 ? 'end' : 'middle';
    chart.append(svg('text', { class: 'x-label time-label', x: x(t), y: TOP + PLOT_HEIGHT + 16, 'text-anchor': anchor,
      dataset: { time: t } }, timeLabel(t, ticks.step, offset)));
  }
  chart.append(svg('line', { class: 'axis', x1: LEFT, x2: plotRight, y1: y(0), y2: y(0) }));
  // Where a refresh failed: a mark on the time axis, so that a gap reads as one.
  for (const point of points.filter(({ values }) => values === null))
    chart.append(svg('line', { class: 'failed', x1: x(point.t), x2: x(point.t), y1: TOP, y2: TOP + PLOT_HEIGHT,
      dataset: { time: point.t } }));
  series.forEach(({ name, field, color }, s) => {
    for (const run of runs[s]) {
      const common = { class: 'line mark', style: markStyle(color),
        dataset: { series: name, field, values: run.map(({ value }) => value).join(' ') } };
      // A run of one point has no length: a dot shows it.
      chart.append(run.length === 1
        ? svg('circle', { ...common, cx: x(run[0].t), cy: y(run[0].value), r: 2.5 })
        : svg('polyline', { ...common,
          points: run.map(({ t, value }) => `${x(t).toFixed(1)},${y(value).toFixed(1)}`).join(' ') }));
    }
  });
  return chart;
}

const refreshes = (count) => `${numberText(count)} ${count === 1 ? 'refresh' : 'refreshes'}`;

// The text alternative: one row per refresh, the newest first. Its rows cost
// more than the chart, so a closed table (`rows` false) is given without them.
export function drawHistoryTable(points, series, offset, rows = true) {
  return drawValueTable({
    summary: `Values as a table (${refreshes(points.length)})`,
    corner: 'Time',
    columns: series.map(({ label }) => label),
    rows: (rows ? [...points].reverse() : []).map(({ t, values }) => {
      const time = document.createElement('time');
      time.dateTime = new Date(t).toISOString();
      time.textContent = timeLabel(t, 0, offset);
      return {
        head: time,
        cells: series.map(({ name, field }) => {
          const value = values?.[name]?.[field];
          return typeof value === 'number' ? numberText(value) : { text: 'no data', className: 'missing' };
        }),
      };
    }),
  });
}

// A sentence for screen readers: the span and each series' latest and highest value.
export function historySummary(points, series, offset) {
  const first = timeLabel(points[0].t, 0, offset), last = timeLabel(points.at(-1).t, 0, offset);
  const parts = series.map(({ name, field, label }) => {
    const known = points.map(({ values }) => values?.[name]?.[field]).filter((value) => typeof value === 'number');
    if (known.length === 0) return `${label}: no data`;
    return `${label}: latest ${numberText(known.at(-1))}, highest ${numberText(Math.max(...known))}`;
  });
  const failed = points.filter(({ values }) => values === null).length;
  return `From ${first} to ${last}, ${refreshes(points.length)}` +
    (failed ? `, ${numberText(failed)} failed` : '') + `. ${parts.join('; ')}.`;
}
