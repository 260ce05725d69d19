// When the page refreshes: at the period that the user chose (kept across
// reloads), never while the tab is hidden, and once when it shows again.

import { config, store, stored } from './config.js';

const PERIOD_KEY = 'tvstat-refresh-period';
const CHOICES = [5, 15, 60, 300];

function periodLabel(seconds) {
  if (seconds === 0) return 'Paused';
  if (seconds % 60 === 0) return seconds === 60 ? 'Every minute' : `Every ${seconds / 60} minutes`;
  return `Every ${seconds} s`;
}

// The period in seconds, 0 for paused: the URL's, else the one kept, else the page's.
function startPeriod() {
  if (config.askedPeriod) return config.askedPeriod;
  const kept = stored('localStorage', PERIOD_KEY);
  if (kept !== null && /^\d+(\.\d+)?$/.test(kept)) return Number(kept);
  return config.period;
}

export function refresher(refresh) {
  const select = document.getElementById('period');
  let period = startPeriod(), lastActive = period || config.period, timer = 0, running = null, loaded = false;
  const choices = [...new Set([...CHOICES, ...(period ? [period] : [])])].sort((a, b) => a - b);
  select.replaceChildren(...[...choices, 0].map((seconds) => new Option(periodLabel(seconds), String(seconds))));
  select.value = String(period);

  const schedule = () => {
    clearTimeout(timer);
    if (period && !document.hidden) timer = setTimeout(run, period * 1000);
  };
  function run() {
    if (running) return running;
    clearTimeout(timer);
    loaded = true;
    running = refresh().finally(() => { running = null; schedule(); });
    return running;
  }
  select.addEventListener('change', () => {
    period = Number(select.value);
    if (period) lastActive = period;
    store('localStorage', PERIOD_KEY, String(period));
    if (period) run(); else clearTimeout(timer);
  });
  // A hidden tab asks for nothing; shown again, it is brought up to date once.
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) clearTimeout(timer);
    else if (period || !loaded) run();
  });
  document.getElementById('refresh-now').addEventListener('click', () => run());
  return {
    run,
    // A tab opened in the background loads when it is first shown.
    start() { if (!document.hidden) run(); },
    // The period that the history's lines take for their gaps: the last one that ran.
    period: () => period || lastActive,
  };
}
