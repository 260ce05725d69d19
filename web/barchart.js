// Draws a parsed chart data document as an SVG bar chart: one group of bars
// per field, one bar per index in its colour, each with its value where it
// fits; on the linear axis grid lines every "# Scale" step, on the
// logarithmic one every power of ten.

const SVG = 'http://www.w3.org/2000/svg';
export const DEFAULT_WIDTH = 760;
const PLOT_HEIGHT = 240;
const LEFT = 64;
const RIGHT = 12;
const TOP = 18;            // room for the value above the tallest bar
const MAX_GRID_LINES = 16;
const CHAR_WIDTH = 6.5;    // of the 11px label font, to tell when a label fits
const LINE_HEIGHT = 11;
const MIN_GROUP_WIDTH = 16;   // an upright value still fits a bar

export function element(name, attributes = {}, text) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

export function cssColor({ r, g, b }) {
  return `rgb(${r}, ${g}, ${b})`;
}

// The grid step: the document's scale or, when the values stand so far above
// it that its lines would run together, the scale times 2, 5, 10, 20, 50 ...
export function gridStep(scale, low, high) {
  const step = scale > 0 ? scale : 1;
  const needed = (high - low) / step / MAX_GRID_LINES;
  if (needed <= 1) return step;
  for (let power = 1; ; power *= 10)
    for (const factor of [2, 5, 10])
      if (factor * power >= needed) return step * factor * power;
}

// The linear value range, widened to whole grid steps; never empty.
function linearRange(doc) {
  const values = doc.indexes.flatMap((index) => index.values);
  const step0 = doc.scale > 0 ? doc.scale : 1;
  let low = Math.min(0, ...values);
  let high = Math.max(step0, ...values);
  const step = gridStep(doc.scale, low, high);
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

function logRange(doc) {
  const decades = logDecades(doc.indexes.flatMap((index) => index.values));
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

function valueLabel(placement, text, x, top) {
  const attributes = { class: `value-label ${placement}`, 'data-placement': placement };
  if (placement === 'across') return element('text', { ...attributes, x, y: top - 4, 'text-anchor': 'middle' }, text);
  const y = placement === 'upright' ? top - 4 : top + 4;
  return element('text', { ...attributes, x: x + 4, y, 'text-anchor': placement === 'upright' ? 'start' : 'end',
    transform: `rotate(-90 ${x + 4} ${y})` }, text);
}

function drawGrid(svg, scale, y, plotRight) {
  for (const value of scale.lines) {
    svg.append(element('line', { class: 'grid', x1: LEFT, x2: plotRight, y1: y(value), y2: y(value) }));
    svg.append(element('text', { class: 'y-label', x: LEFT - 6, y: y(value) + 4, 'text-anchor': 'end' }, String(value)));
  }
}

function drawBars(svg, doc, y, groupWidth, turned) {
  const slot = (groupWidth * 0.8) / Math.max(1, doc.indexes.length);
  const bottom = y(0);
  doc.fields.forEach((field, f) => {
    const groupLeft = LEFT + f * groupWidth + groupWidth * 0.1;
    doc.indexes.forEach((index, s) => {
      const value = index.values[f];
      const top = Math.min(y(value), bottom), base = Math.max(y(value), bottom);
      const x = groupLeft + s * slot;
      const bar = element('rect', {
        class: 'bar', x, y: top, width: Math.max(1, slot - 1),
        height: Math.max(0, base - top), fill: cssColor(index.color),
        'data-series': index.name, 'data-field': field, 'data-value': value,
      });
      bar.append(element('title', {}, `${index.name}, ${field}: ${value}`));
      svg.append(bar);
      const text = String(value);
      const placement = labelPlacement(text, slot, top - 2, base - top);
      if (placement) {
        const label = valueLabel(placement, text, x + (slot - 1) / 2, top);
        label.dataset.series = index.name;
        label.dataset.field = field;
        svg.append(label);
      }
    });
    const x = LEFT + (f + 0.5) * groupWidth, labelY = TOP + PLOT_HEIGHT + 14;
    svg.append(element('text', turned
      ? { class: 'x-label', x, y: labelY, 'text-anchor': 'end', transform: `rotate(-45 ${x} ${labelY})` }
      : { class: 'x-label', x, y: labelY, 'text-anchor': 'middle' }, field));
  });
}

// The narrowest the chart may be drawn: below it, the plot scrolls sideways.
export function minimumWidth(doc) {
  return LEFT + RIGHT + MIN_GROUP_WIDTH * Math.max(1, doc.fields.length);
}

// An SVG element for the document (which must have no `error`), `width`
// pixels wide, on the linear (`axis` "linear") or logarithmic ("log") axis.
export function drawBarChart(doc, title, { width = DEFAULT_WIDTH, axis = 'linear' } = {}) {
  width = Math.max(width, minimumWidth(doc));
  const plotRight = width - RIGHT;
  const groupWidth = (plotRight - LEFT) / Math.max(1, doc.fields.length);
  const longest = Math.max(0, ...doc.fields.map((field) => field.length));
  const turned = longest * CHAR_WIDTH > groupWidth - 4;
  const labelRoom = turned ? longest * CHAR_WIDTH * 0.72 + 20 : 24;
  const height = TOP + PLOT_HEIGHT + labelRoom;
  const scale = axis === 'log' ? logRange(doc) : linearRange(doc);
  const y = (value) => TOP + PLOT_HEIGHT - scale.y(value) * PLOT_HEIGHT;

  const attributes = { viewBox: `0 0 ${width} ${height}`, width, height, role: 'img',
    'aria-label': `${title}, ${axis === 'log' ? 'logarithmic' : 'linear'} axis`, 'data-axis': axis };
  if (scale.step !== null) attributes['data-grid-step'] = scale.step;
  const svg = element('svg', attributes);
  drawGrid(svg, scale, y, plotRight);
  svg.append(element('line', { class: 'axis', x1: LEFT, x2: plotRight, y1: y(0), y2: y(0) }));
  drawBars(svg, doc, y, groupWidth, turned);
  return svg;
}

// The legend: one entry per index, its colour and its name.
export function drawLegend(doc) {
  const list = document.createElement('ul');
  list.className = 'legend';
  for (const index of doc.indexes) {
    const entry = document.createElement('li');
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = cssColor(index.color);
    entry.append(swatch, document.createTextNode(index.name));
    list.append(entry);
  }
  return list;
}

// The chart's text alternative: every value in a table, one row per index,
// behind a disclosure that the keyboard opens.
export function drawValueTable(doc, title) {
  const details = document.createElement('details');
  details.className = 'values';
  const summary = document.createElement('summary');
  summary.textContent = 'Values as a table';
  const table = document.createElement('table');
  const caption = table.createCaption();
  caption.textContent = title;
  caption.className = 'visually-hidden';
  const head = table.createTHead().insertRow();
  head.append(document.createElement('td'));
  for (const field of doc.fields) head.append(Object.assign(document.createElement('th'), { scope: 'col', textContent: field }));
  const body = table.createTBody();
  for (const index of doc.indexes) {
    const row = body.insertRow();
    row.append(Object.assign(document.createElement('th'), { scope: 'row', textContent: index.name }));
    for (const value of index.values) row.insertCell().textContent = String(value);
  }
  details.append(summary, table);
  return details;
}
