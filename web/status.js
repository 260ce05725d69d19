// What the page says about itself: the one banner of failures and of stale
// statistics (a live region), the tab's title, the parts kept from an earlier
// refresh or from a file that no longer moves, when the statistics were
// written and when the page last refreshed.

import { html } from './dom.js';
import { config } from './config.js';
import { ageText, clockText, failureText } from './freshness.js';

const TITLE = document.title;

// Greys a part that shows an earlier refresh's data, and says since when.
export function markStale(part, since) {
  for (const { element, tag } of part.marks) {
    element.classList.toggle('stale', since !== null);
    if (since === null) delete element.dataset.stale;
    else element.dataset.stale = new Date(since).toISOString();
    tag?.querySelector(':scope > .stale-tag')?.remove();
    if (since !== null && tag) tag.append(html('span', { class: 'stale-tag' }, part.hasData ? `stale, from ${clockText(since)}` : 'no data'));
  }
}

// Whether the statistics are older than the page's threshold at `now`.
export function isStale(modified, now = Date.now()) {
  return modified !== null && (now - modified) / 1000 > config.staleAfter;
}

// The one banner, for refreshes that fail and for statistics that the server
// no longer writes, and the tab's title, which says the same. `stale` is
// { modified, now } while the statistics are stale, else null.
export function showState({ failures, total, since, lastGood, stale }) {
  const banner = document.getElementById('banner');
  const failing = failures.length > 0;
  if (!failing && !stale) {
    banner.replaceChildren();
    banner.dataset.state = 'ok';
    document.title = TITLE;
    return;
  }
  const age = stale ? ageText((stale.now - stale.modified) / 1000) : null;
  const unwritten = stale ? `The server has not written its statistics for ${age}, since ${clockText(stale.modified, stale.now)}` : '';
  let head, text;
  if (failing) {
    head = stale ? 'Not up to date, and the statistics are stale.' : 'Not up to date.';
    text = `Refresh failing since ${clockText(since)}: ${failureText(failures, total)}. ` +
      (stale ? `${unwritten}. ` : '') +
      (lastGood ? `The page shows the data of ${clockText(lastGood)}, greyed.` : 'The page has no data yet.');
    document.title = `${stale ? 'Refresh failing, statistics stale' : 'Refresh failing'} – ${TITLE}`;
  } else {
    head = 'Statistics stale.';
    text = `${unwritten}: the page shows them as they were then, greyed.`;
    document.title = `Statistics stale for ${age} – ${TITLE}`;
  }
  // A live region is read out on each change: only a new text is written.
  if (banner.textContent !== `${head} ${text}`) banner.replaceChildren(html('strong', {}, head), ` ${text}`);
  banner.dataset.state = failing ? (stale ? 'failing stale' : 'failing') : 'stale';
}

export function showLastRefresh(t) {
  const time = document.getElementById('last-refresh');
  time.dateTime = new Date(t).toISOString();
  time.textContent = clockText(t);
}

// When the server last wrote its statistics, and whether that is too long ago;
// or (quietly) why that is not known.
export function showFreshness({ modified = null, unknown = null, now = Date.now() }) {
  const place = document.getElementById('freshness');
  if (modified === null) {
    place.replaceChildren(`Statistics' age not known: ${unknown}.`);
    place.dataset.state = 'unknown';
    return;
  }
  const age = (now - modified) / 1000;
  const stale = isStale(modified, now);
  const time = html('time', { datetime: new Date(modified).toISOString() }, clockText(modified, now));
  place.replaceChildren('Statistics written ', time, `, ${ageText(age)} ago`,
    stale ? html('strong', { class: 'stale-note' }, ` – stale: older than ${ageText(config.staleAfter)}`) : '');
  place.dataset.state = stale ? 'stale' : 'fresh';
}

export function showVersion(version) {
  document.getElementById('version').textContent = version ? `tvstat ${version}` : 'tvstat';
}

// The dashboard of every server, where the page's meta tag names it.
export function showDashboardLink(url) {
  const link = document.getElementById('dashboard');
  link.hidden = !url;
  if (url) link.href = url;
}
