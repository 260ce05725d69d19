// The administration page in Chromium through a web server that serves it
// with the installed snippet: it loads and shows every part with no
// Content-Security-Policy violation, no console error and no script error.
//
//   node browser_check.mjs URL USER PASSWORD
//     URL  the page, as http://127.0.0.1:PORT/tvstat/ or https://...
//
// TVSTAT_CERTIFICATE, when set, names the certificate (PEM) that an https
// URL's server shows: Chromium trusts its key and no other, as it would a
// certificate of its own store.
// It drives Chromium with the page tests' playwright-core (npm ci in
// tests/page); CHROMIUM names the browser, else chromium on PATH. Exit status
// 0 clean, 1 a fault (each on a line of its own), 77 a tool is missing.
import { X509Certificate, createHash } from 'node:crypto';
import fs from 'node:fs';

import { findChromium, openWatchedPage } from './watched_page.mjs';

const [url, username, password] = process.argv.slice(2);
if (!password) {
  console.error('usage: browser_check.mjs URL USER PASSWORD');
  process.exit(2);
}

const browserTools = await findChromium((what) => {
  console.log(`SKIPPED: ${what}`);
  process.exit(77);
});

const args = [];
if (process.env.TVSTAT_CERTIFICATE) {
  const key = new X509Certificate(fs.readFileSync(process.env.TVSTAT_CERTIFICATE)).publicKey;
  const pin = createHash('sha256').update(key.export({ type: 'spki', format: 'der' })).digest('base64');
  args.push(`--ignore-certificate-errors-spki-list=${pin}`);
}
const faults = [];
const { browser, page } = await openWatchedPage(browserTools, { args, username, password, faults });
try {
  page.on('response', (response) => {
    if (response.status() >= 400) faults.push(`${response.url()}: status ${response.status()}`);
  });
  const answer = await page.goto(`${url}?refresh=600`);
  if (!answer?.ok()) faults.push(`the page: status ${answer?.status()}`);
  if (url.startsWith('https:')) {
    const security = await answer.securityDetails();
    if (!security) faults.push('the page came without TLS');
    else console.log(`browser: ${security.protocol}, certificate of ${security.subjectName}`);
    if (!(await page.evaluate(() => window.isSecureContext))) faults.push('the page is not a secure context');
  }
  // One refresh shown whole: both charts drawn and the server's name.
  await page.waitForFunction(() => Number(document.body.dataset.refreshes ?? 0) > 0, null, { timeout: 20000 });
  for (const selector of ['#chart-requests[data-state="drawn"] svg', '#chart-commands[data-state="drawn"] svg',
    '#server-name[data-state="shown"]']) {
    await page.waitForSelector(selector, { timeout: 20000 });
  }
  const shown = await page.evaluate(() => ({
    violations: window.tvstatViolations,
    errors: [...document.querySelectorAll('.error')].map((node) => node.textContent),
  }));
  for (const violation of shown.violations) faults.push(`policy violation: ${violation}`);
  for (const error of shown.errors) faults.push(`the page shows an error: ${error}`);
  console.log(`browser: ${url} shown whole, ${shown.violations.length} policy violations`);
} catch (error) {
  faults.push(`the page did not load whole: ${error.message}`);
} finally {
  await browser.close();
}
for (const fault of faults) console.log(`FAIL ${fault}`);
process.exit(faults.length ? 1 : 0);
