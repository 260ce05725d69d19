// The administration page: each part asks tvstat for its data on every
// refresh and keeps what it showed when the answer fails.

import { scrape } from './fetching.js';
import { readMetrics } from './metrics.js';
import { drivesPart, facilityPart, serverNamePart, thresholdText } from './tables.js';
import { commandsPart, historyPart, requestsPart } from './figures.js';
import { isStale, markStale, showDashboardLink, showFreshness, showLastRefresh, showState, showVersion } from './status.js';
import { config } from './config.js';
import { refresher } from './refresh.js';

document.getElementById('disk-warning').textContent = thresholdText;
showDashboardLink(config.dashboard);

// Each part: { name, marks (where it is greyed and tagged), load(), show(data), empty() }.
const requests = requestsPart();
const commands = commandsPart();
const serverName = serverNamePart();
const PARTS = [facilityPart('Server'), facilityPart('Mem'), facilityPart('Disk', drivesPart()), requests, commands,
  serverName];
for (const part of PARTS) part.empty();

// State kept from one refresh to the next.
const state = {
  lastGood: null,        // when every part last answered
  failingSince: null,    // the first refresh of the failures shown now
  refreshes: 0,
  metrics: 'ask',        // 'ask', or 'absent' once tvstat-metrics is known to be missing
  modified: null,        // when the server last wrote its statistics (ms), if known
  failures: [],          // the last refresh's, [{ part, message }]
};

const periodic = refresher(refresh);
const history = historyPart(periodic.period);

// Settles one part: shown when it answered, else kept as it was.
async function settle(part, started) {
  try {
    const data = await part.load();
    part.show(data);
    part.hasData = true;
    part.shownAt = started;
    part.failedAt = null;
    return { data };
  } catch (error) {
    part.failedAt = part.hasData ? part.shownAt : started;
    return { failure: { part: part.name, message: error.message } };
  }
}

// The banner, the title and the greyed parts, for failed parts and for
// statistics that the server no longer writes: a part that failed is greyed
// from the time of its data, every part from the file's time while it is stale.
function showStatus(now = Date.now()) {
  const stale = isStale(state.modified, now);
  for (const part of PARTS) {
    const since = [part.failedAt ?? null, stale ? state.modified : null].filter((t) => t !== null);
    markStale(part, since.length ? Math.min(...since) : null);
  }
  markStale(history, stale ? state.modified : null);
  showState({ failures: state.failures, total: PARTS.length, since: state.failingSince, lastGood: state.lastGood,
    stale: stale ? { modified: state.modified, now } : null });
  document.body.dataset.stale = String(stale);
}

// tvstat-metrics tells when the statistics were written; where it is not
// deployed the page says so once, in the header, and asks no more.
async function freshness() {
  if (state.metrics === 'absent') return;
  try {
    const metrics = readMetrics(await scrape());
    showVersion(metrics.version);
    showFreshness(metrics.modified === null
      ? { unknown: metrics.up === false ? 'the statistics cannot be read' : 'tvstat-metrics gives no modification time' }
      : { modified: metrics.modified });
    state.modified = metrics.modified;
  } catch (error) {
    if (error.status === 404) state.metrics = 'absent';
    state.modified = null;
    showFreshness({ unknown: error.status === 404 ? 'tvstat-metrics is not deployed (HTTP 404)' : error.message });
  }
}

// The age goes on growing between refreshes, and may pass the threshold.
setInterval(() => {
  if (state.modified === null) return;
  showFreshness({ modified: state.modified });
  showStatus();
}, 5000);

async function refresh() {
  document.body.dataset.refreshing = 'true';
  const started = Date.now();
  const settled = await Promise.all([...PARTS.map((part) => settle(part, started)), freshness()]);
  const results = settled.slice(0, PARTS.length);
  history.record(started, results[PARTS.indexOf(requests)].data ?? null, results[PARTS.indexOf(serverName)].data ?? null);
  state.failures = results.filter((result) => result.failure).map((result) => result.failure);
  if (state.failures.length === 0) {
    state.lastGood = started;
    state.failingSince = null;
    showLastRefresh(started);
  } else {
    state.failingSince ??= started;
  }
  showStatus();
  state.refreshes++;
  document.body.dataset.refreshes = String(state.refreshes);
  delete document.body.dataset.refreshing;
}

// Every chart is drawn for the width that it has: text stays its size on a phone.
let width = 0, pending = 0;
new ResizeObserver(([entry]) => {
  if (Math.round(entry.contentRect.width) === width) return;
  width = Math.round(entry.contentRect.width);
  cancelAnimationFrame(pending);
  pending = requestAnimationFrame(() => { requests.draw(); commands.draw(); history.draw(); });
}).observe(document.querySelector('.charts'));

periodic.start();
