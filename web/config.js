// The page's settings: its meta tags, each URL relative to the page, and the
// refresh period of the page's URL (?refresh=N).

import { warningThreshold } from './disks.js';
import { staleAfter } from './freshness.js';

function meta(name, fallback) {
  return document.querySelector(`meta[name="${name}"]`)?.content || fallback;
}

function positive(text) {
  const number = Number(text);
  return number > 0 ? number : null;
}

export const config = {
  program: meta('tvstat-program', 'cgi-bin/tvstat'),
  metrics: meta('tvstat-metrics', 'cgi-bin/tvstat-metrics?collect[]=Server'),
  serverPage: meta('tvstat-server-page', 'srvnam.htm'),
  // The period that the page's own tag gives, and one that its URL asks for.
  period: positive(meta('tvstat-refresh', '5')) ?? 5,
  askedPeriod: positive(new URLSearchParams(location.search).get('refresh')),
  staleAfter: staleAfter(meta('tvstat-stale-after', '300')),
  diskWarning: warningThreshold(meta('tvstat-disk-warning', '90')),
};

// Storage that the browser may refuse (private windows, full quota): the page
// then keeps its state in memory only.
export function stored(storage, key) {
  try { return window[storage].getItem(key); } catch { return null; }
}
export function store(storage, key, value) {
  try { window[storage].setItem(key, value); } catch { /* in memory only */ }
}
