// The administration page, as the MSI installs it, in Chromium through a
// Windows web server: it loads whole, with no console error, no script
// error, no policy violation and no failed request, and shows the figures of
// the statistics file.
//
//   node page_check.mjs URL USER PASSWORD STATISTICS
//     URL         the page, as http://127.0.0.1:PORT/tvstat/
//     STATISTICS  the statistics file that the server's data directory holds
//
// It drives Chromium with the page tests' playwright-core (npm ci in
// tests/page); CHROMIUM names the browser, else chromium on PATH. Exit status
// 0 clean, 1 a fault (each on a line of its own), 77 a tool is missing.
import fs from 'node:fs';

import { findChromium, openWatchedPage } from '../web/watched_page.mjs';

const [url, username, password, statisticsFile] = process.argv.slice(2);
if (!statisticsFile) {
  console.error('usage: page_check.mjs URL USER PASSWORD STATISTICS');
  process.exit(2);
}
const CI = process.env.CI === 'true';
function missing(what) {
  console.log(CI ? `${what} (CI is true: the test must run)` : `SKIPPED: ${what}`);
  process.exit(CI ? 1 : 77);
}

const browserTools = await findChromium(missing);

const statistics = new Map(fs.readFileSync(statisticsFile, 'utf8').split('\n')
  .filter((line) => line.includes('\t')).map((line) => line.split('\t')));

const faults = [];
const asked = new Set();
const { browser, page } = await openWatchedPage(browserTools, { username, password, faults });
try {
  page.on('requestfailed', (request) => faults.push(`${request.url()}: ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    asked.add(new URL(response.url()).pathname);
    // The challenge of digest authentication, answered by the browser.
    if (response.status() >= 400 && response.status() !== 401) {
      faults.push(`${response.url()}: status ${response.status()}`);
    }
  });
  const answer = await page.goto(`${url}?refresh=600`);
  if (!answer?.ok()) faults.push(`the page: status ${answer?.status()}`);
  await page.waitForFunction(() => Number(document.body.dataset.refreshes ?? 0) > 0, null, { timeout: 30000 });
  for (const selector of ['#chart-requests[data-state="drawn"] svg', '#chart-commands[data-state="drawn"] svg',
    '#server-name[data-state="shown"]']) {
    await page.waitForSelector(selector, { timeout: 30000 });
  }
  const shown = await page.evaluate(() => ({
    violations: window.tvstatViolations,
    errors: [...document.querySelectorAll('.error')].map((node) => node.textContent),
    name: document.querySelector('#server-name').textContent,
    rows: [...document.querySelectorAll('#statistics tr')].map((row) => row.textContent.trim()),
  }));
  for (const violation of shown.violations) faults.push(`policy violation: ${violation}`);
  for (const error of shown.errors) faults.push(`the page shows an error: ${error}`);
  // The name as the server page holds it: the display form of Server.Name.
  const name = statistics.get('Server.Name').replace(/(^|\/)[A-Z]+=/g, '$1');
  if (shown.name !== name) faults.push(`the server's name: ${shown.name}, not ${name}`);
  // Each row is the statistic's name and its value; numbers with their digits grouped.
  for (const key of ['Server.Name', 'Server.Version', 'Server.Users', 'Mem.Free', 'Disk.C.Size']) {
    const value = statistics.get(key);
    const shownValue = /^\d+$/.test(value) ? Number(value).toLocaleString('en-US') : value;
    if (!shown.rows.some((row) => row === key + shownValue || row.startsWith(`${key}${shownValue} (`))) {
      faults.push(`no row ${key} ${shownValue} in ${JSON.stringify(shown.rows)}`);
    }
  }
  // Each program and the server page as the Windows page names them.
  for (const wanted of ['cgi-bin/tvstat.exe', 'cgi-bin/tvstat-metrics.exe', 'html/srvnam.htm']) {
    if (![...asked].some((asked) => asked.endsWith(`/tvstat/${wanted}`))) faults.push(`the page never asked ${wanted}`);
  }
  console.log(`browser: ${url} shown whole: ${shown.name}, ${shown.rows.length} rows of statistics`);
} catch (error) {
  faults.push(`the page did not load whole: ${error.message}`);
} finally {
  await browser.close();
}
for (const fault of faults) console.log(`FAIL ${fault}`);
process.exit(faults.length ? 1 : 0);
