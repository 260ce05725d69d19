// The administration page: asks tvstat for each part, shows it, and refreshes.

import { parseListing, readableBytes } from './listing.js';
import { parseChartData } from './chartdata.js';
import { drawBarChart, drawLegend } from './barchart.js';

const FACILITIES = ['Server', 'Mem', 'Disk'];
const CHARTS = [
  { id: 'chart-requests', token: 'Tarvex.Requests.*', title: 'Request rate' },
  { id: 'chart-commands', token: 'Tarvex.Command.*', title: 'Commands' },
];
const REQUEST_TIMEOUT_MS = 10000;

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
};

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
  if (name === 'Mem.Total' && /^\d+$/.test(value)) {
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
  } catch (error) {
    rows = [statusRow(error.message)];
  }
  body.replaceChildren(body.rows[0], ...rows);
}

async function showChart({ id, token, title }) {
  const figure = document.getElementById(id);
  const plot = figure.querySelector('.plot');
  try {
    const doc = parseChartData(await ask(token));
    if (doc.error) {
      plot.replaceChildren(errorNode('p', doc.error));
      figure.dataset.state = 'error';
      return;
    }
    plot.replaceChildren(drawBarChart(doc, title), drawLegend(doc));
    figure.dataset.state = 'drawn';
  } catch (error) {
    plot.replaceChildren(errorNode('p', error.message));
    figure.dataset.state = 'error';
  }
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
  refresher.running = Promise.all([
    ...FACILITIES.map(showFacility), ...CHARTS.map(showChart), showServerName(),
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

showPaused();
refresh();
