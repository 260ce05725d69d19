// The parts of the page that are charts: the request rate, the commands and
// the request rate's history.

import { html } from './dom.js';
import { config, store, stored } from './config.js';
import { REQUEST_TIMEOUT_MS, chartDocument, listing } from './fetching.js';
import { TOTAL, commandChart, commandLabels, commandNames, commandTotal, listsTotal, requestChart, unchartedCommands } from './charts.js';
import { DEFAULT_WIDTH, drawBarChart } from './barchart.js';
import { drawLegend } from './legend.js';
import { drawValueTable } from './valuetable.js';
import { numberText, roundedText } from './format.js';
import { addPoint, capacity, loadSaved, mergePoints, saveText, valuesOf } from './history.js';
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

// A bar chart's part. `totalLine(chart)` gives the figure above the chart
// (or null), `tableRows(chart)` the rows of its table of values.
function barFigure({ id, title, totalLine, tableRows, columns = null }) {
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
        totalLine(shown),
        drawBarChart(shown, title, { width, axis: part.axis() }),
        drawLegend(shown.indexes.map(({ name, color }) => ({ label: name, color }))),
        drawValueTable({ caption: title, columns: columns ? columns(shown) : shown.labels ?? shown.fields, rows: tableRows(shown) }));
      figure.dataset.state = 'drawn';
    },
    present(chart) { shown = chart; part.draw(); },
    empty() { replacePlot(plot, noData()); figure.dataset.state = 'empty'; },
  };
  return part;
}

const totalFigure = (words, value, note = null) =>
  html('p', { class: 'total' }, `${words} `, html('strong', {}, numberText(value)), note ? ` ${note}` : null);
const cellsOf = (values, text = numberText) => values.map((v) => (v === null ? '' : text(v)));

export function requestsPart() {
  const part = barFigure({
    id: 'chart-requests', title: 'Request rate in requests per minute',
    totalLine: (chart) => (chart.total === null ? null : totalFigure('Requests since start:', chart.total)),
    // The rates drawn, then the counts as the server gives them.
    tableRows: (chart) => [
      ...chart.indexes.map(({ name, values }) => ({ head: `${name}, per minute`, cells: cellsOf(values, roundedText) })),
      ...chart.indexes.map(({ name, counts }) => ({ head: `${name}, count in the window`, cells: cellsOf(counts) })),
    ],
  });
  part.name = 'the request rate';
  part.axis = choice('requests-axis', AXIS_KEY, 'linear', () => part.draw());
  part.load = () => chartDocument('Tarvex.Requests.*');
  part.show = (doc) => part.present(requestChart(doc));
  return part;
}

// "7 more commands, 1,234 requests, not charted", or null when none is left out.
function unchartedLine(uncharted) {
  if (uncharted.length === 0) return null;
  const requests = uncharted.reduce((a, { value }) => a + value, 0);
  return `${numberText(uncharted.length)} more command${uncharted.length === 1 ? '' : 's'}, ` +
    `${numberText(requests)} request${requests === 1 ? '' : 's'}, not charted`;
}

export function commandsPart() {
  let doc = null, names = new Map(), listed = null, uncharted = [];
  const part = barFigure({
    id: 'chart-commands', title: 'Commands',
    totalLine: (chart) => {
      const { value, summed } = commandTotal(chart, listed, uncharted);
      const line = totalFigure('All commands:', value, summed ? '(the sum of the commands: the server gives no total)' : null);
      const left = unchartedLine(uncharted);
      if (left) line.append(html('span', { class: 'uncharted' }, left));
      return line;
    },
    // The commands charted, then those left out, so that the table adds up to "All commands".
    columns: (chart) => [...chart.fields, ...uncharted.map(({ name }) => `${name} (not charted)`)],
    tableRows: (chart) => chart.indexes.map(({ name, values }, i) =>
      ({ head: name, cells: cellsOf([...values, ...uncharted.map(({ value }) => (i === 0 ? value : null))]) })),
  });
  const asked = new Set();   // the labels that the listing has been asked for
  const order = choice('commands-order', ORDER_KEY, 'count', () => part.show(doc));
  part.name = 'the commands';
  part.load = async () => {
    const loaded = await chartDocument('Tarvex.Command.*');
    // The document cuts the names down; the listing has them whole. They seldom
    // change, so the listing is asked for only when the document has a new label.
    const labels = commandLabels(loaded);
    // Commands left out of it are counted from the listing, on each refresh while there are any.
    if (labels.some((label) => !asked.has(label)) || uncharted.length) {
      try {
        const values = new Map(labels.map((label) => [label, loaded.indexes[0]?.values[loaded.fields.indexOf(label)]]));
        const items = await listing('Tarvex.Command*', 'Tarvex');
        names = commandNames(loaded.fields, items, values);
        listed = listsTotal(items);
        uncharted = unchartedCommands(items, names);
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

// The request rate over time: a point for each refresh, kept in localStorage
// under the program's address, so that a reload and another tab of the same
// page go on with it. Tabs add their points to one history; a history of
// another server name is dropped.
export function historyPart(period) {
  const figure = document.getElementById('chart-history');
  const plot = figure.querySelector('.plot');
  const key = `${HISTORY_KEY} ${config.program}`;
  // Room for an hour at 1 s (or this tab's period, if shorter) whatever this
  // tab's period: another tab of the page may refresh faster and share it.
  const limit = capacity(Math.min(period(), 1));
  const saved = () => loadSaved(stored('localStorage', key) ?? '', Date.now(), { limit });
  let { server, points } = saved();
  let own = [];              // this tab's points, in its own clock's order
  const colors = new Map();
  const series = () => HISTORY_SERIES.map((one) => ({ ...one, color: colors.get(one.name) ?? one.color }));
  const part = {
    // Greyed while the statistics are stale: its latest points are frozen values.
    marks: [{ element: figure, tag: figure.querySelector('figcaption') }],
    hasData: true,
    draw() {
      if (points.length === 0) {
        replacePlot(plot, html('p', { class: 'empty' }, 'No refresh yet.'));
        figure.dataset.state = 'empty';
        return;
      }
      const lines = series(), offset = localOffset();
      const summary = historySummary(points, lines, offset);
      const open = plot.querySelector('details.values')?.open ?? false;
      // A longer step than a refresh period and a request's time out is a time
      // the page was closed or paused: the line does not bridge it.
      const maxStep = 2 * period() * 1000 + REQUEST_TIMEOUT_MS;
      replacePlot(plot, drawHistoryChart(points, lines, {
        width: plotWidth(plot), maxStep, offset, title: `Requests per minute. ${summary}`,
      }), drawLegend(lines), drawHistoryTable(points, lines, offset, open));
      figure.dataset.state = 'drawn';
      figure.dataset.points = String(points.length);
      figure.dataset.server = server ?? '';
    },
    // `name` the server's name that this refresh brought, null when it brought none.
    record(t, doc, name = null) {
      if (doc) for (const index of doc.indexes) colors.set(index.name, index.color);
      addPoint(own, t, valuesOf(doc), { limit });
      const other = saved();
      if (name !== null && server !== null && name !== server) own = own.slice(-1);
      const others = name !== null && other.server !== null && other.server !== name ? [] : other.points;
      server = name ?? server ?? other.server;
      points = mergePoints(own, others, { limit });
      store('localStorage', key, saveText(points, server));
      part.draw();
    },
  };
  // The table of the history gets its rows when it is opened.
  figure.addEventListener('toggle', (event) => {
    if (event.target.matches('details.values') && event.target.open) part.draw();
  }, true);
  part.draw();
  return part;
}
