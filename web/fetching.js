// The page's requests: tokens POSTed to tvstat, the scrape of tvstat-metrics
// and the server-name page. Every failure is a Failure whose message says
// what went wrong in the page's own words, never a browser exception's text.

import { config } from './config.js';

export const REQUEST_TIMEOUT_MS = 10000;

export class Failure extends Error {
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

// The page that tvstat writes holds the name as its only text.
export async function readServerPage() {
  const page = new DOMParser().parseFromString(await get(config.serverPage, config.serverPage), 'text/html');
  return page.body.textContent.replace(/\s+/g, ' ').trim();
}
