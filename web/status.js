// What the page says about itself: the one banner of failures (a live
// region), the tab's title, the parts kept from an earlier refresh, when the
// statistics were written and when the page last refreshed.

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

export function showFailures(failures, total, since, lastGood) {
  const banner = document.getElementById('banner');
  if (failures.length === 0) {
    banner.replaceChildren();
    banner.dataset.state = 'ok';
    document.title = TITLE;
    return;
  }
  const text = `Refresh failing since ${clockText(since)}: ${failureText(failures, total)}. ` +
    (lastGood ? `The page shows the data of ${clockText(lastGood)}, greyed.` : 'The page has no data yet.');
  // A live region is read out on each change: only a new text is written.
  if (banner.textContent !== `Not up to date. ${text}`) banner.replaceChildren(html('strong', {}, 'Not up to date.'), ` ${text}`);
  banner.dataset.state = 'failing';
  document.title = `Refresh failing – ${TITLE}`;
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
  const stale = age > config.staleAfter;
  const time = html('time', { datetime: new Date(modified).toISOString() }, clockText(modified, now));
  place.replaceChildren('Statistics written ', time, `, ${ageText(age)} ago`,
    stale ? html('strong', { class: 'stale-note' }, ` – stale: older than ${ageText(config.staleAfter)}`) : '');
  place.dataset.state = stale ? 'stale' : 'fresh';
}

export function showVersion(version) {
  document.getElementById('version').textContent = version ? `tvstat ${version}` : 'tvstat';
}
