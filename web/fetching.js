// The page's requests: tokens POSTed to tvstat, the scrape of tvstat-metrics
// and the server-name page, each answer read by its parser. Every failure is
// a Failure whose message says what went wrong in the page's own words, never
// a browser exception's text.

import { config } from './config.js';
import { parseChartData } from './chartdata.js';
import { parseListing } from './listing.js';

export const REQUEST_TIMEOUT_MS = 10000;

class Failure extends Error {
  constructor(message, status = 0) {
    super(message);
    this.status = status;
  }
}

function lost(what, error) {
  return new Failure(error?.name === 'TimeoutError'
    ? `${what} did not answer within ${REQUEST_TIMEOUT_MS / 1000} seconds`
    : `${what} could not be reached`);
}

async function get(what, url, init = {}) {
  let response;
  try {
    response = await fetch(url, { ...init, cache: 'no-store', signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS) });
  } catch (error) {
    throw lost(what, error);
  }
  if (!response.ok)
    throw new Failure(`${what} answered HTTP ${response.status}${response.statusText ? ` ${response.statusText}` : ''}`,
      response.status);
  try {
    return await response.text();
  } catch (error) {
    throw lost(what, error);
  }
}

// POSTs a token, as the administration pages do; gives the response body.
export function ask(token) {
  return get('tvstat', config.program, { method: 'POST', body: token, headers: { 'Content-Type': 'text/plain' } });
}

export function scrape() {
  return get('tvstat-metrics', config.metrics);
}

// The statistics of a listing, or a Failure with its status lines.
export async function listing(token, facility) {
  const items = parseListing(await ask(token), facility);
  const statuses = items.filter((item) => 'status' in item).map((item) => item.status);
  if (statuses.length) throw new Failure(statuses.join('; '));
  return items;
}

// A chart data document, or a Failure when it is cut short or broken.
export async function chartDocument(token) {
  const doc = parseChartData(await ask(token));
  if (doc.error) throw new Failure(doc.error);
  return doc;
}

// The server's name: tvstat writes it into its page, which holds the name as
// its only text, and confirms each name record in a line.
export async function serverName() {
  const lines = (await ask('Server.Name')).split(/\r?\n/).filter(Boolean);
  const status = lines.find((line) => line.startsWith('$ '));
  if (status) throw new Failure(status.slice(2));
  if (!lines.includes('Server name found')) throw new Failure(`tvstat answered: ${lines.join(' ')}`);
  const page = new DOMParser().parseFromString(await get(config.serverPageName, config.serverPage), 'text/html');
  return page.body.textContent.replace(/\s+/g, ' ').trim();
}
