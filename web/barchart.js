// Draws a bar chart as SVG: one group of bars per field, one bar per index
// in its colour, each with its value where it fits; on the linear axis grid
// lines every scale step, on the logarithmic one every power of ten.

import { svg } from './dom.js';
import { cssColor, markStyle } from './colors.js';
import { drawGrid, gridStep, niceScale } from './axis.js';
import { roundedText } from './format.js';

export const DEFAULT_WIDTH = 760;
const PLOT_HEIGHT = 240;
const LEFT = 64;
const RIGHT = 12;
const TOP = 18;            // room for the value above the tallest bar
const CHAR_WIDTH = 6.5;    // of the 11px label font, to tell when a label fits
const LINE_HEIGHT = 11;
const MIN_GROUP_WIDTH = 16;   // an upright value still fits a bar

const valuesOf = (chart) => chart.indexes.flatMap((index) => index.values).filter((value) => value !== null);

// The linear value range, widened to whole grid steps; never empty. Without
// a scale of its own the chart takes a round one for its values.
function linearRange(chart) {
  const values = valuesOf(chart);
  let low = Math.min(0, ...values);
  let high = Math.max(...values, chart.scale > 0 ? chart.scale : 1);
  const step = chart.scale > 0 ? gridStep(chart.scale, low, high) : niceScale(high - low).step;
  low = Math.floor(low / step) * step;
  high = Math.max(Math.ceil(high / step) * step, low + step);
  const lines = [];
  for (let value = low; value <= high + step / 2; value += step) lines.push(value);
  return { lines, step, y: (value) => (value - low) / (high - low) };
}

// The powers of ten from the one at or below the smallest value above zero
// (at most 1) to the one at or above the largest (at least 10). Values of
// zero and below stand at the bottom: a bar of no height.
export function logDecades(values) {
  const positive = values.filter((value) => value > 0);
  const low = Math.min(0, ...positive.map((value) => Math.floor(Math.log10(value))));
  const high = Math.max(1, ...positive.map((value) => Math.ceil(Math.log10(value))));
  const decades = [];
  for (let power = low; power <= high; power++) decades.push(power);
  return decades;
}

function logRange(chart) {
  const decades = logDecades(valuesOf(chart));
  const low = decades[0], high = decades.at(-1);
  return {
    lines: decades.map((power) => Number((10 ** power).toPrecision(1))),
    step: null,
    y: (value) => (value > 0 ? (Math.log10(value) - low) / (high - low) : 0),
  };
}

// Where a bar's value goes: across above the bar when the text is no wider
// than the bar's slot, else upright above it or, when the plot's top is too
// near, upright inside the bar; null when none of these has the room (the
// value table still gives it).
export function labelPlacement(text, slot, roomAbove, barHeight) {
  const width = text.length * CHAR_WIDTH;
  if (width <= slot - 2) return 'across';
  if (slot < LINE_HEIGHT + 1) return null;
  if (width + 4 <= roomAbove) return 'upright';
  if (width + 6 <= barHeight) return 'inside';
  return null;
}

function valueLabel(placement, text, x, top, data) {
  const common = { class: `value-label ${placement}`, dataset: { placement, ...data } };
  if (placement === 'across') return svg('text', { ...common, x, y: top - 4, 'text-anchor': 'middle' }, text);
  const y = placement === 'upright' ? top - 4 : top + 4;
  return svg('text', { ...common, x: x + 4, y, 'text-anchor': placement === 'upright' ? 'start' : 'end',
    transform: `rotate(-90 ${x + 4} ${y})` }, text);
}

function drawBars(chartNode, chart, y, groupWidth, turned) {
  const labels = chart.labels ?? chart.fields;
  const slot = (groupWidth * 0.8) / Math.max(1, chart.indexes.length);
  const bottom = y(0);
  chart.fields.forEach((field, f) => {
    const groupLeft = LEFT + f * groupWidth + groupWidth * 0.1;
    chart.indexes.forEach((index, s) => {
      const value = index.values[f];
      if (value === null) return;   // a value that does not apply has no bar
      const top = Math.min(y(value), bottom), base = Math.max(y(value), bottom);
      const x = groupLeft + s * slot;
      const text = roundedText(value);
      const data = { series: index.name, field };
      chartNode.append(svg('rect', {
        class: 'bar mark', x, y: top, width: Math.max(1, slot - 1), height: Math.max(0, base - top),
        style: markStyle(index.color), dataset: { ...data, value, color: cssColor(index.color) },
      }, svg('title', {}, `${index.name}, ${labels[f]}: ${text}`)));
      const placement = labelPlacement(text, slot, top - 2, base - top);
      if (!placement) return;
      const label = valueLabel(placement, text, x + (slot - 1) / 2, top, data);
      if (placement === 'inside') Object.entries(markStyle(index.color)).forEach(([k, v]) => label.style.setProperty(k, v));
      chartNode.append(label);
    });
    const x = LEFT + (f + 0.5) * groupWidth, labelY = TOP + PLOT_HEIGHT + 14;
    chartNode.append(svg('text', turned
      ? { class: 'x-label', x, y: labelY, 'text-anchor': 'end', transform: `rotate(-45 ${x} ${labelY})` }
      : { class: 'x-label', x, y: labelY, 'text-anchor': 'middle' }, labels[f]));
  });
}

// The narrowest the chart may be drawn: below it, the plot scrolls sideways.
export function minimumWidth(chart) {
  return LEFT + RIGHT + MIN_GROUP_WIDTH * Math.max(1, chart.fields.length);
}

// An SVG element for `chart` ({ fields, labels, indexes: [{ name, color, values }],
// scale }; a value null where it does not apply; `labels` the fields' words
// under the bars, the fields themselves without them), `width` pixels wide, on the
// linear (`axis` "linear") or logarithmic ("log") axis.
export function drawBarChart(chart, title, { width = DEFAULT_WIDTH, axis = 'linear' } = {}) {
  width = Math.max(width, minimumWidth(chart));
  const plotRight = width - RIGHT;
  const groupWidth = (plotRight - LEFT) / Math.max(1, chart.fields.length);
  const longest = Math.max(0, ...(chart.labels ?? chart.fields).map((label) => label.length));
  const turned = longest * CHAR_WIDTH > groupWidth - 4;
  const labelRoom = turned ? longest * CHAR_WIDTH * 0.72 + 20 : 24;
  const height = TOP + PLOT_HEIGHT + labelRoom;
  const scale = axis === 'log' ? logRange(chart) : linearRange(chart);
  const y = (value) => TOP + PLOT_HEIGHT - scale.y(value) * PLOT_HEIGHT;

  const node = svg('svg', { viewBox: `0 0 ${width} ${height}`, width, height, role: 'img',
    'aria-label': `${title}, ${axis === 'log' ? 'logarithmic' : 'linear'} axis`,
    dataset: { axis, ...(scale.step !== null ? { gridStep: scale.step } : {}) } });
  drawGrid(node, scale.lines, y, LEFT, plotRight);
  node.append(svg('line', { class: 'axis', x1: LEFT, x2: plotRight, y1: y(0), y2: y(0) }));
  drawBars(node, chart, y, groupWidth, turned);
  return node;
}
