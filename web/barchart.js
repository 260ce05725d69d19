// Draws a parsed chart data document as an SVG bar chart: one group of bars
// per field, one bar per index in its colour, grid lines every "# Scale" step.

const SVG = 'http://www.w3.org/2000/svg';
const WIDTH = 760;
const PLOT_HEIGHT = 240;
const LEFT = 64;
const RIGHT = 12;
const TOP = 12;
const MAX_GRID_LINES = 16;
const CHAR_WIDTH = 6.5;  // of the 11px label font, to tell when labels must turn

function element(name, attributes = {}, text) {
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

// The value range, widened to whole grid steps; never empty.
function range(doc) {
  const values = doc.indexes.flatMap((index) => index.values);
  const step0 = doc.scale > 0 ? doc.scale : 1;
  let low = Math.min(0, ...values);
  let high = Math.max(step0, ...values);
  const step = gridStep(doc.scale, low, high);
  low = Math.floor(low / step) * step;
  high = Math.max(Math.ceil(high / step) * step, low + step);
  return { low, high, step };
}

function drawGrid(svg, { low, high, step }, y, plotRight) {
  for (let value = low; value <= high + step / 2; value += step) {
    svg.append(element('line', { class: 'grid', x1: LEFT, x2: plotRight, y1: y(value), y2: y(value) }));
    svg.append(element('text', { class: 'y-label', x: LEFT - 6, y: y(value) + 4, 'text-anchor': 'end' }, String(value)));
  }
}

function drawBars(svg, doc, y, groupWidth, turned) {
  const barWidth = (groupWidth * 0.8) / Math.max(1, doc.indexes.length);
  doc.fields.forEach((field, f) => {
    const groupLeft = LEFT + f * groupWidth + groupWidth * 0.1;
    doc.indexes.forEach((index, s) => {
      const value = index.values[f];
      const top = y(Math.max(0, value)), bottom = y(Math.min(0, value));
      const bar = element('rect', {
        class: 'bar', x: groupLeft + s * barWidth, y: top, width: Math.max(1, barWidth - 1),
        height: Math.max(0, bottom - top), fill: cssColor(index.color),
        'data-series': index.name, 'data-field': field, 'data-value': value,
      });
      bar.append(element('title', {}, `${index.name}, ${field}: ${value}`));
      svg.append(bar);
    });
    const x = LEFT + (f + 0.5) * groupWidth, labelY = TOP + PLOT_HEIGHT + 14;
    svg.append(element('text', turned
      ? { class: 'x-label', x, y: labelY, 'text-anchor': 'end', transform: `rotate(-45 ${x} ${labelY})` }
      : { class: 'x-label', x, y: labelY, 'text-anchor': 'middle' }, field));
  });
}

// An SVG element for the document (which must have no `error`).
export function drawBarChart(doc, title) {
  const plotRight = WIDTH - RIGHT;
  const groupWidth = (plotRight - LEFT) / Math.max(1, doc.fields.length);
  const longest = Math.max(0, ...doc.fields.map((field) => field.length));
  const turned = longest * CHAR_WIDTH > groupWidth - 4;
  const labelRoom = turned ? longest * CHAR_WIDTH * 0.72 + 20 : 24;
  const height = TOP + PLOT_HEIGHT + labelRoom;
  const scale = range(doc);
  const y = (value) => TOP + PLOT_HEIGHT - ((value - scale.low) / (scale.high - scale.low)) * PLOT_HEIGHT;

  const svg = element('svg', { viewBox: `0 0 ${WIDTH} ${height}`, role: 'img', 'aria-label': title, 'data-grid-step': scale.step });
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
