// The administration page: asks tvstat for each part, shows it, and refreshes.

import { isByteCount, parseListing, readableBytes } from './listing.js';
import { parseChartData } from './chartdata.js';
import { DEFAULT_WIDTH, cssColor, drawBarChart, drawLegend, drawValueTable } from './barchart.js';
import { bytesText, driveRows, percentText, warningThreshold } from './disks.js';
import { addPoint, capacity, loadText, saveText, valuesOf } from './history.js';
import { drawHistoryChart, drawHistoryTable, historySummary } from './linechart.js';

const FACILITIES = ['Server', 'Mem', 'Disk'];
const CHARTS = [
  { id: 'chart-requests', token: 'Tarvex.Requests.*', title: 'Request rate' },
  { id: 'chart-commands', token: 'Tarvex.Command.*', title: 'Commands' },
];
const REQUEST_TIMEOUT_MS = 10000;
const AXIS_KEY = 'tvstat-requests-axis';
const HISTORY_KEY = 'tvstat-requests-history';
// The history's lines: the per-minute figures of the request-rate document.
const HISTORY_SERIES = [
  { name: 'Total', field: 'Per1Minute', label: 'Total per minute', color: 'rgb(255, 0, 0)' },
  { name: 'Peak', field: 'Per1Minute', label: 'Peak per minute', color: 'rgb(0, 0, 255)' },
];

function meta(name, fallback) {
  return document.querySelector(`meta[name="${name}"]`)?.content || fallback;
}

// The refresh period in seconds: "?refresh=N" overrides the page's own.
function refreshSeconds() {
  const asked = Number(new URLSearchParams(location.search).get('refresh'));
  return asked > 0 ? asked : Number(meta('tvstat-refresh', '5')) || 5;
}

const config = {
  program: meta('tvstat-program', '/cgi-bin/tvstat'),
  serverPage: meta('tvstat-server-page', 'srvnam.htm'),
  seconds: refreshSeconds(),
  diskWarning: warningThreshold(meta('tvstat-disk-warning', '90')),
};
const thresholdText = `${Math.round(config.diskWarning * 1000) / 10} %`;

// Storage that the browser may refuse (private windows, full quota): the page
// then keeps its state in memory only.
function stored(storage, key) {
  try { return window[storage].getItem(key); } catch { return null; }
}
function store(storage, key, value) {
  try { window[storage].setItem(key, value); } catch { /* in memory only */ }
}

// POSTs a token, as the administration pages do; gives the response body.
async function ask(token) {
  const response = await fetch(config.program, {
    method: 'POST', body: token, cache: 'no-store',
    headers: { 'Content-Type': 'text/plain' }, signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  if (!response.ok) throw new Error(`${config.program}: HTTP ${response.status} ${response.statusText}`);
  return response.text();
}

function errorNode(tag, message) {
  const node = document.createElement(tag);
  node.className = 'error';
  node.textContent = message;
  return node;
}

function pairRow(name, value) {
  const row = document.createElement('tr');
  const head = document.createElement('th');
  head.scope = 'row';
  head.textContent = name;
  const cell = document.createElement('td');
  cell.textContent = value;
  if (isByteCount(name) && /^\d+$/.test(value)) {
    const unit = document.createElement('span');
    unit.className = 'unit';
    unit.textContent = `(${readableBytes(value)})`;
    cell.append(' ', unit);
  }
  row.append(head, cell);
  return row;
}

function statusRow(message) {
  const row = document.createElement('tr');
  const cell = errorNode('td', message);
  cell.colSpan = 2;
  row.append(cell);
  return row;
}

async function showFacility(facility) {
  const body = document.getElementById(`facility-${facility}`);
  let rows;
  try {
    const items = parseListing(await ask(facility), facility);
    rows = items.map((item) => ('status' in item ? statusRow(item.status) : pairRow(item.name, item.value)));
    if (rows.length === 0) rows = [statusRow('no statistics')];
    if (facility === 'Disk') showDrives(items);
  } catch (error) {
    rows = [statusRow(error.message)];
    if (facility === 'Disk') showDrives([{ status: error.message }]);
  }
  body.replaceChildren(body.rows[0], ...rows);
}

function driveRow({ drive, size, free, used, share, warning }) {
  const row = document.createElement('tr');
  row.className = warning ? 'drive warning' : 'drive';
  row.dataset.drive = drive;
  const head = document.createElement('th');
  head.scope = 'row';
  head.textContent = drive;
  const use = document.createElement('td');
  use.className = 'share';
  if (share === null) {
    use.textContent = '—';
  } else {
    const text = percentText(share);
    const meter = document.createElement('span');
    meter.className = 'meter';
    meter.setAttribute('role', 'meter');
    meter.setAttribute('aria-label', `${drive} used`);
    meter.setAttribute('aria-valuemin', '0');
    meter.setAttribute('aria-valuemax', '100');
    meter.setAttribute('aria-valuenow', String(Math.round(share * 1000) / 10));
    meter.setAttribute('aria-valuetext', `${text} used`);
    const fill = document.createElement('span');
    fill.className = 'fill';
    fill.style.width = `${share * 100}%`;
    meter.append(fill);
    const percent = document.createElement('span');
    percent.className = 'percent';
    percent.textContent = text;
    use.append(percent);
    if (warning) {
      // The sign for the eye, the words for a screen reader.
      const sign = Object.assign(document.createElement('span'), {
        className: 'warning-sign', title: `more than ${thresholdText} used`, textContent: '!' });
      sign.setAttribute('aria-hidden', 'true');
      use.append(sign, Object.assign(document.createElement('span'), {
        className: 'visually-hidden', textContent: ` more than ${thresholdText} used` }));
    }
    use.append(meter);
  }
  const cells = [used, free, size].map((bytes) => {
    const cell = document.createElement('td');
    cell.className = 'number';
    cell.textContent = bytesText(bytes);
    if (bytes !== null) cell.title = `${bytes} bytes`;
    return cell;
  });
  row.append(head, use, ...cells);
  return row;
}

// One row per drive of the Disk listing; its status lines, if it has no drive.
function showDrives(items) {
  const table = document.getElementById('drives');
  const drives = driveRows(items, config.diskWarning);
  let rows = drives.map(driveRow);
  if (rows.length === 0) {
    const statuses = items.filter((item) => 'status' in item).map((item) => item.status);
    const row = document.createElement('tr');
    const cell = statuses.length ? errorNode('td', statuses.join('; ')) : document.createElement('td');
    if (!statuses.length) cell.textContent = 'no drives';
    cell.colSpan = 5;
    row.append(cell);
    rows = [row];
  }
  table.tBodies[0].replaceChildren(...rows);
  table.dataset.state = drives.length ? 'shown' : 'empty';
}

// What each chart shows now, to draw it again at another width or axis.
const drawn = new Map();

function axisOf(id) {
  return id === 'chart-requests' ? requestsAxis() : 'linear';
}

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
  const svg = plot.querySelector(':scope > svg');
  if (svg && svg.width.baseVal.value > plot.clientWidth + 1) {
    plot.tabIndex = 0;
    plot.setAttribute('role', 'region');
    plot.setAttribute('aria-label', `${svg.getAttribute('aria-label')}, scrolls sideways`);
  } else {
    plot.removeAttribute('tabindex');
    plot.removeAttribute('role');
    plot.removeAttribute('aria-label');
  }
}

function drawChart({ id, title }) {
  const doc = drawn.get(id);
  if (!doc) return;
  const plot = document.getElementById(id).querySelector('.plot');
  replacePlot(plot, drawBarChart(doc, title, { width: plotWidth(plot), axis: axisOf(id) }), drawLegend(doc),
    drawValueTable(doc, title));
}

// Shows one chart; gives its document, or null when there is none to draw.
async function showChart(chart) {
  const figure = document.getElementById(chart.id);
  const plot = figure.querySelector('.plot');
  let failure;
  try {
    const doc = parseChartData(await ask(chart.token));
    if (!doc.error) {
      drawn.set(chart.id, doc);
      drawChart(chart);
      figure.dataset.state = 'drawn';
      return doc;
    }
    failure = doc.error;
  } catch (error) {
    failure = error.message;
  }
  drawn.delete(chart.id);
  replacePlot(plot, errorNode('p', failure));
  figure.dataset.state = 'error';
  return null;
}

// The request-rate chart's axis, which the user chose and the browser keeps.
function requestsAxis() {
  return document.querySelector('input[name="requests-axis"]:checked')?.value === 'log' ? 'log' : 'linear';
}

function setUpAxisChoice() {
  const saved = stored('localStorage', AXIS_KEY) === 'log' ? 'log' : 'linear';
  for (const input of document.querySelectorAll('input[name="requests-axis"]')) {
    input.checked = input.value === saved;
    input.addEventListener('change', () => {
      store('localStorage', AXIS_KEY, requestsAxis());
      drawChart(CHARTS[0]);
    });
  }
}

// The request rate over time: a point for each refresh, also in sessionStorage
// so that a reload of the page keeps it.
const history = { limit: capacity(config.seconds), points: [], colors: new Map() };
// A longer step than a refresh period and a request's time out is a time the
// page was closed or paused: the line does not bridge it.
const HISTORY_MAX_STEP = 2 * config.seconds * 1000 + REQUEST_TIMEOUT_MS;

function localOffset() {
  return -new Date().getTimezoneOffset() * 60000;
}

function historySeries() {
  return HISTORY_SERIES.map((series) => ({ ...series, color: history.colors.get(series.name) ?? series.color }));
}

function drawHistory() {
  const figure = document.getElementById('chart-history');
  const plot = figure.querySelector('.plot');
  if (history.points.length === 0) {
    replacePlot(plot, Object.assign(document.createElement('p'), { className: 'empty', textContent: 'No refresh yet.' }));
    figure.dataset.state = 'empty';
    return;
  }
  const series = historySeries(), offset = localOffset();
  const summary = historySummary(history.points, series, offset);
  const legend = document.createElement('ul');
  legend.className = 'legend';
  for (const { label, color } of series) {
    const swatch = Object.assign(document.createElement('span'), { className: 'swatch' });
    swatch.style.background = color;
    const entry = document.createElement('li');
    entry.append(swatch, label);
    legend.append(entry);
  }
  const open = plot.querySelector('details.values')?.open ?? false;
  replacePlot(plot, drawHistoryChart(history.points, series, {
    width: plotWidth(plot), maxStep: HISTORY_MAX_STEP, offset, title: `Requests per minute. ${summary}`,
  }), legend, drawHistoryTable(history.points, series, offset, open));
  figure.dataset.state = 'drawn';
  figure.dataset.points = String(history.points.length);
}

function recordHistory(t, doc) {
  if (doc) for (const index of doc.indexes) history.colors.set(index.name, cssColor(index.color));
  addPoint(history.points, t, valuesOf(doc), { limit: history.limit });
  store('sessionStorage', HISTORY_KEY, saveText(history.points));
  drawHistory();
}

// The table of the history gets its rows when it is opened.
document.getElementById('chart-history').addEventListener('toggle', (event) => {
  if (event.target.matches('details.values') && event.target.open) drawHistory();
}, true);

function loadHistory() {
  history.points = loadText(stored('sessionStorage', HISTORY_KEY) ?? '', Date.now(), { limit: history.limit });
  drawHistory();
}

// Every chart is drawn for the width that it has: text stays its size on a phone.
function redrawOnResize() {
  let width = 0, pending = 0;
  new ResizeObserver(([entry]) => {
    if (Math.round(entry.contentRect.width) === width) return;
    width = Math.round(entry.contentRect.width);
    cancelAnimationFrame(pending);
    pending = requestAnimationFrame(() => { CHARTS.forEach(drawChart); drawHistory(); });
  }).observe(document.querySelector('.charts'));
}

// The page that tvstat writes holds the name as its only text.
async function readServerPage() {
  const response = await fetch(config.serverPage, { cache: 'no-store', signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS) });
  if (!response.ok) throw new Error(`${config.serverPage}: HTTP ${response.status} ${response.statusText}`);
  const page = new DOMParser().parseFromString(await response.text(), 'text/html');
  return page.body.textContent.replace(/\s+/g, ' ').trim();
}

async function showServerName() {
  const place = document.getElementById('server-name');
  try {
    // One confirmation line for each name record, or the status line.
    const lines = (await ask('Server.Name')).split(/\r?\n/).filter(Boolean);
    const status = lines.find((line) => line.startsWith('$ '));
    if (status) throw new Error(status.slice(2));
    if (!lines.includes('Server name found')) throw new Error(`unexpected response: ${lines.join(' ')}`);
    place.replaceChildren(await readServerPage());
    place.dataset.state = 'shown';
  } catch (error) {
    place.replaceChildren(errorNode('span', error.message));
    place.dataset.state = 'error';
  }
}

const refresher = {
  timer: 0,
  paused: false,
  running: null,
  count: 0,
};

function stamp() {
  const now = new Date();
  const time = document.getElementById('last-refresh');
  time.dateTime = now.toISOString();
  time.textContent = now.toLocaleTimeString();
  refresher.count++;
  document.body.dataset.refreshes = String(refresher.count);
}

function schedule() {
  clearTimeout(refresher.timer);
  if (!refresher.paused) refresher.timer = setTimeout(refresh, config.seconds * 1000);
}

function refresh() {
  if (refresher.running) return refresher.running;
  clearTimeout(refresher.timer);
  document.body.dataset.refreshing = 'true';
  const started = Date.now();
  const [requests, ...others] = CHARTS.map(showChart);
  refresher.running = Promise.all([
    ...FACILITIES.map(showFacility), requests.then((doc) => recordHistory(started, doc)),
    ...others, showServerName(),
  ]).finally(() => {
    refresher.running = null;
    delete document.body.dataset.refreshing;
    stamp();
    schedule();
  });
  return refresher.running;
}

function showPaused() {
  const button = document.getElementById('pause');
  button.textContent = refresher.paused ? 'Resume' : 'Pause';
  button.setAttribute('aria-pressed', String(refresher.paused));
  document.getElementById('refresh-state').textContent =
    refresher.paused ? 'Paused' : `Every ${config.seconds} s`;
}

document.getElementById('pause').addEventListener('click', () => {
  refresher.paused = !refresher.paused;
  showPaused();
  if (refresher.paused) clearTimeout(refresher.timer);
  else refresh();
});
document.getElementById('refresh-now').addEventListener('click', () => refresh());

document.getElementById('disk-warning').textContent = thresholdText;
setUpAxisChoice();
loadHistory();
redrawOnResize();
showPaused();
refresh();
