// The page's settings: its meta tags, each URL relative to the page, and the
// refresh period of the page's URL (?refresh=N), each read by its parser here.
// The parsers also serve outside a browser, where there is no page to read.

const page = typeof document === 'undefined' ? null : document;

function meta(name, fallback) {
  return page?.querySelector(`meta[name="${name}"]`)?.content || fallback;
}

function positive(text) {
  const number = Number(text);
  return number > 0 ? number : null;
}

// A meta tag's plain decimal number, blanks around it allowed; NaN for
// anything else.
function decimal(text) {
  return /^\s*\d+(\.\d+)?\s*$/.test(text ?? '') ? Number(text) : NaN;
}

// The stale threshold of the page's meta tag, in seconds; 300 unless it is a
// positive number.
export function staleAfter(text, fallback = 300) {
  const seconds = decimal(text);
  return seconds > 0 ? seconds : fallback;
}

// The threshold of the page's meta tag, a percentage, as a fraction; the
// default for anything that is not a number from 0 to 100.
export function warningThreshold(text, fallback = 0.9) {
  const percent = decimal(text);
  return percent >= 0 && percent <= 100 ? percent / 100 : fallback;
}

// A URL of the page's tags made whole against the page's origin and path,
// never against its address: a browser refuses to fetch from a page opened
// as http://user:password@host/ any URL that it resolves against that.
export function pageRelative(text, origin, pathname) {
  return new URL(text, `${origin}${pathname}`).href;
}

const whole = (text) => (page ? pageRelative(text, location.origin, location.pathname) : text);

export const config = {
  program: whole(meta('tvstat-program', 'cgi-bin/tvstat')),
  metrics: whole(meta('tvstat-metrics', 'cgi-bin/tvstat-metrics?collect[]=Server')),
  serverPage: whole(meta('tvstat-server-page', 'srvnam.htm')),
  serverPageName: meta('tvstat-server-page', 'srvnam.htm'),  // as failures name it
  // The dashboard that shows every server, linked from the footer when named.
  dashboard: meta('tvstat-dashboard', ''),
  // The period that the page's own tag gives, and one that its URL asks for.
  period: positive(meta('tvstat-refresh', '5')) ?? 5,
  askedPeriod: page ? positive(new URLSearchParams(location.search).get('refresh')) : null,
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
