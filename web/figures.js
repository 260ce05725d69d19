// The parts of the page that are charts: the request rate, the commands and
// the request rate's history.

import { html } from './dom.js';
import { config, store, stored } from './config.js';
import { REQUEST_TIMEOUT_MS, chartDocument, listing } from './fetching.js';
import { TOTAL, commandChart, commandLabels, commandNames, requestChart } from './charts.js';
import { DEFAULT_WIDTH, drawBarChart } from './barchart.js';
import { drawLegend } from './legend.js';
import { drawValueTable } from './valuetable.js';
import { numberText } from './format.js';
import { addPoint, capacity, loadText, saveText, valuesOf } from './history.js';
import { drawHistoryChart, drawHistoryTable, historySummary } from './linechart.js';

const AXIS_KEY = 'tvstat-requests-axis';
const ORDER_KEY = 'tvstat-commands-order';
const HISTORY_KEY = 'tvstat-requests-history';

function plotWidth(plot) {
  return plot.clientWidth || DEFAULT_WIDTH;
}

// Replaces a plot's content. Its table of values stays the same element, with
// new rows: open if the user opened it, and focused if it was, since an
// element taken out of the page loses the focus.
function replacePlot(plot, ...nodes) {
  const old = plot.querySelector(':scope > details.values');
  const at = nodes.findIndex((node) => node.matches?.('details.values'));
  if (old && at >= 0) {
    old.querySelector('summary').textContent = nodes[at].querySelector('summary').textContent;
    old.querySelector('table').replaceWith(nodes[at].querySelector('table'));
    for (const child of [...plot.childNodes]) if (child !== old) child.remove();
    old.before(...nodes.slice(0, at));
    old.after(...nodes.slice(at + 1));
  } else {
    plot.replaceChildren(...nodes);
  }
  // A chart wider than its place scrolls sideways; the keyboard can scroll it too.
  const chart = plot.querySelector(':scope > svg');
  if (chart && chart.width.baseVal.value > plot.clientWidth + 1) {
    plot.tabIndex = 0;
    plot.setAttribute('role', 'region');
    plot.setAttribute('aria-label', `${chart.getAttribute('aria-label')}, scrolls sideways`);
  } else {
    plot.removeAttribute('tabindex');
    plot.removeAttribute('role');
    plot.removeAttribute('aria-label');
  }
}

const noData = () => html('p', { class: 'empty' }, 'No data yet.');

// A radio group's choice, kept in localStorage; `changed` runs on a change.
function choice(name, key, fallback, changed) {
  const inputs = [...document.querySelectorAll(`input[name="${name}"]`)];
  const saved = stored('localStorage', key);
  const value = () => inputs.find((input) => input.checked)?.value ?? fallback;
  for (const input of inputs) {
    input.checked = input.value === (inputs.some((i) => i.value === saved) ? saved : fallback);
    input.addEventListener('change', () => { store('localStorage', key, value()); changed(); });
  }
  return value;
}

function barFigure({ id, title, total }) {
  const figure = document.getElementById(id);
  const plot = figure.querySelector('.plot');
  let shown = null;
  const part = {
    marks: [{ element: figure, tag: figure.querySelector('figcaption') }],
    axis: () => 'linear',
    draw() {
      if (!shown) return;
      const width = plotWidth(plot);
      replacePlot(plot,
        shown.total === null ? null : html('p', { class: 'total' }, `${total} `, html('strong', {}, numberText(shown.total))),
        drawBarChart(shown, title, { width, axis: part.axis() }),
        drawLegend(shown.indexes.map(({ name, color }) => ({ label: name, color }))),
        drawValueTable({ caption: title, columns: shown.fields,
          rows: shown.indexes.map(({ name, values }) => ({ head: name, cells: values.map((v) => (v === null ? '' : numberText(v))) })) }));
      figure.dataset.state = 'drawn';
    },
    present(chart) { shown = chart; part.draw(); },
    empty() { replacePlot(plot, noData()); figure.dataset.state = 'empty'; },
  };
  return part;
}

export function requestsPart() {
  const part = barFigure({ id: 'chart-requests', title: 'Request rate', total: 'Requests since start:' });
  part.name = 'the request rate';
  part.axis = choice('requests-axis', AXIS_KEY, 'linear', () => part.draw());
  part.load = () => chartDocument('Tarvex.Requests.*');
  part.show = (doc) => part.present(requestChart(doc));
  return part;
}

export function commandsPart() {
  const part = barFigure({ id: 'chart-commands', title: 'Commands', total: 'All commands:' });
  let doc = null, names = new Map();
  const asked = new Set();   // the labels that the listing has been asked for
  const order = choice('commands-order', ORDER_KEY, 'count', () => part.show(doc));
  part.name = 'the commands';
  part.load = async () => {
    const loaded = await chartDocument('Tarvex.Command.*');
    // The document cuts the names down; the listing has them whole. They seldom
    // change, so the listing is asked for only when the document has a new label.
    const labels = commandLabels(loaded);
    if (labels.some((label) => !asked.has(label))) {
      try {
        const values = new Map(labels.map((label) => [label, loaded.indexes[0]?.values[loaded.fields.indexOf(label)]]));
        names = commandNames(loaded.fields, await listing('Tarvex.Command*', 'Tarvex'), values);
        for (const label of labels) asked.add(label);
      } catch { /* the cut names serve until the listing answers */ }
    }
    return loaded;
  };
  part.show = (loaded) => {
    if (!loaded) return;
    doc = loaded;
    part.present(commandChart(doc, names, order()));
  };
  return part;
}

// The history's lines: the per-minute figures of the request-rate document.
const HISTORY_SERIES = [
  { name: TOTAL, field: 'Per1Minute', label: 'Total per minute', color: { r: 255, g: 0, b: 0 } },
  { name: 'Peak', field: 'Per1Minute', label: 'Peak per minute', color: { r: 0, g: 0, b: 255 } },
];

function localOffset() {
  return -new Date().getTimezoneOffset() * 60000;
}

// The request rate over time: a point for each refresh, also in sessionStorage
// so that a reload of the page keeps it.
export function historyPart(period) {
  const figure = document.getElementById('chart-history');
  const plot = figure.querySelector('.plot');
  const history = { limit: capacity(Math.min(period(), 5)), points: [], colors: new Map() };
  const series = () => HISTORY_SERIES.map((one) => ({ ...one, color: history.colors.get(one.name) ?? one.color }));
  const part = {
    draw() {
      if (history.points.length === 0) {
        replacePlot(plot, html('p', { class: 'empty' }, 'No refresh yet.'));
        figure.dataset.state = 'empty';
        return;
      }
      const lines = series(), offset = localOffset();
      const summary = historySummary(history.points, lines, offset);
      const open = plot.querySelector('details.values')?.open ?? false;
      // A longer step than a refresh period and a request's time out is a time
      // the page was closed or paused: the line does not bridge it.
      const maxStep = 2 * period() * 1000 + REQUEST_TIMEOUT_MS;
      replacePlot(plot, drawHistoryChart(history.points, lines, {
        width: plotWidth(plot), maxStep, offset, title: `Requests per minute. ${summary}`,
      }), drawLegend(lines), drawHistoryTable(history.points, lines, offset, open));
      figure.dataset.state = 'drawn';
      figure.dataset.points = String(history.points.length);
    },
    record(t, doc) {
      if (doc) for (const index of doc.indexes) history.colors.set(index.name, index.color);
      addPoint(history.points, t, valuesOf(doc), { limit: history.limit });
      store('sessionStorage', HISTORY_KEY, saveText(history.points));
      part.draw();
    },
  };
  // The table of the history gets its rows when it is opened.
  figure.addEventListener('toggle', (event) => {
    if (event.target.matches('details.values') && event.target.open) part.draw();
  }, true);
  history.points = loadText(stored('sessionStorage', HISTORY_KEY) ?? '', Date.now(), { limit: history.limit });
  part.draw();
  return part;
}

