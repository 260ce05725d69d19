// The administration page in a real browser, behind a real web server that
// runs tvstat and tvstat-metrics on a copy of the sample data directory, laid
// out as the package serves it (the page at /tvstat/, the programs beside it).
//
// Environment: TVSTAT_EXE (the built program), TVSTAT_METRICS_EXE (the built
// tvstat-metrics), TVSTAT_FAULT_EXE (tvstat's build that fails the n-th
// platform call named by TVSTAT_FAULT), TVSTAT_PAGE_OUTPUT (where the
// screenshots go), CHROMIUM (else `chromium` on PATH).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { findProgram, startWebServer, CSP } from './web_server.mjs';
import { saveText } from '../../web/history.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, '../..');
const program = path.resolve(process.env.TVSTAT_EXE ?? path.join(source, 'build/tvstat'));
const metricsProgram = path.resolve(process.env.TVSTAT_METRICS_EXE ?? path.join(source, 'build/metrics/tvstat-metrics'));
const faultProgram = path.resolve(process.env.TVSTAT_FAULT_EXE ?? path.join(source, 'build/tests/tvstat_fault'));
const output = path.resolve(process.env.TVSTAT_PAGE_OUTPUT ?? '.');
// The version that the page shows is the programs' own.
const VERSION = execFileSync(metricsProgram, ['--version'], { env: {} }).toString().split(' ')[1];
const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const user = { username: 'admin', password: 'page-test' };
// The browser's locale and zone, so that grouped numbers and times are known.
const LOCALE = 'en-US', ZONE = 'UTC';
const group = (value) => new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 20 }).format(Number(value));
// A time as the page writes it: with its date when that is not today's, as
// for an hour ago just after midnight.
const day = (t) => new Intl.DateTimeFormat(LOCALE, { dateStyle: 'short', timeZone: ZONE }).format(new Date(t));
const clock = (t) => new Intl.DateTimeFormat(LOCALE, { hour: '2-digit', minute: '2-digit', second: '2-digit',
  timeZoneName: 'short', timeZone: ZONE,
  ...(day(t) === day(Date.now()) ? {} : { year: 'numeric', month: 'short', day: 'numeric' }) }).format(new Date(t));

const SAMPLE = fs.readFileSync(path.join(source, 'sample/data/statistics.txt'), 'utf8');
const REQUEST_FIELDS = ['Per1Minute', 'Per5Minute', 'Per1Hour', 'Per1Day'];
const REQUEST_LABELS = ['Last minute', 'Last 5 minutes', 'Last hour', 'Last day'];
// The sample's counts in each window, and each window's minutes: the chart draws their quotients.
const REQUEST_COUNTS = { Total: [11, 52, 640, 12000], Peak: [3, 9, 80, 700] };
const WINDOW_MINUTES = [1, 5, 60, 1440];
const perMinute = (counts) => counts.map((count, i) => count / WINDOW_MINUTES[i]);
// The sample's commands under their full names, the largest count first, and in the document's order.
const BY_COUNT = [['OpenDocument', 1400], ['OpenView', 610], ['OpenDatabase', 520], ['CreateDocument', 410],
  ['EditDocument', 380], ['SaveDocument', 330], ['Navigate', 300], ['OpenForm', 220], ['ReadForm', 190],
  ['Login', 150], ['SearchView', 140], ['OpenNavigator', 95], ['SearchSite', 70], ['OpenElement', 60],
  ['OpenServer', 40], ['OpenIcon', 30], ['DeleteDocument', 25], ['OpenAgent', 12], ['OpenHelp', 8],
  ['Unknown', 5], ['RequestCert', 3], ['OpenAbout', 2]];
const DOCUMENT_ORDER = ['CreateDocument', 'DeleteDocument', 'EditDocument', 'Login', 'Navigate', 'OpenAbout',
  'OpenAgent', 'OpenDatabase', 'OpenDocument', 'OpenElement', 'OpenForm', 'OpenHelp', 'OpenIcon', 'OpenNavigator',
  'OpenServer', 'OpenView', 'ReadForm', 'RequestCert', 'SaveDocument', 'SearchSite', 'SearchView', 'Unknown'];
const NOT_FOUND = 'Statistics are not available: not found';
const TITLE = 'Tarvex server statistics';
const PARTS = ['facility-Server', 'facility-Mem', 'facility-Disk', 'drives-section', 'chart-requests',
  'chart-commands', 'server-name'];
// A failed refresh is a gap in the history; stale statistics grey it too.
const STALE_PARTS = [...PARTS, 'chart-history'];

let work, data, html, pageDir, cgibin, server, browser, page;
const pageErrors = [];

// The data directory as the server has it (tvstat writes srvnam.htm into its
// HTML folder), the page as it is installed (every .html, .js, .css and .svg
// of web/) and the programs, with a few stand-ins that fail.
function makeSite() {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tvstat-page-'));
  data = path.join(work, 'data');
  html = path.join(data, 'tarvex', 'html');
  pageDir = path.join(work, 'page');
  cgibin = path.join(work, 'cgi-bin');
  for (const folder of [html, pageDir, cgibin]) fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(data, 'statistics.txt'), SAMPLE);
  for (const name of fs.readdirSync(path.join(source, 'web')).filter((name) => /\.(html|js|css|svg)$/.test(name)))
    fs.copyFileSync(path.join(source, 'web', name), path.join(pageDir, name));
  fs.copyFileSync(program, path.join(cgibin, 'tvstat'));
  fs.copyFileSync(metricsProgram, path.join(cgibin, 'tvstat-metrics'));
  fs.copyFileSync(faultProgram, path.join(cgibin, 'tvstat_fault'));
  // Its fifth statistics query fails: the request-rate document stops in its first row.
  fs.writeFileSync(path.join(cgibin, 'tvstat-cut'),
    `#!/bin/sh\nTVSTAT_FAULT=StatQuery:5 exec "${path.join(cgibin, 'tvstat_fault')}"\n`);
  // A program that ends without a header: the web server answers 500.
  fs.writeFileSync(path.join(cgibin, 'tvstat-500'), '#!/bin/sh\nexit 1\n');
  for (const name of fs.readdirSync(cgibin)) fs.chmodSync(path.join(cgibin, name), 0o755);
  fs.writeFileSync(path.join(work, 'ostrel.ini'), `Directory=${data}\n`);
}

const statistics = () => path.join(data, 'statistics.txt');

// Replaces the statistics file whole, as the server publishes it.
function publish(text) {
  if (text === null) { fs.rmSync(statistics(), { force: true }); return; }
  fs.writeFileSync(statistics() + '.new', text);
  fs.renameSync(statistics() + '.new', statistics());
}

// A copy of the installed page with one meta tag changed.
function pageWith(name, content, file) {
  const text = fs.readFileSync(path.join(pageDir, 'index.html'), 'utf8');
  const changed = text.replace(new RegExp(`(<meta name="${name}" content=")[^"]*"`), `$1${content}"`);
  assert.notEqual(changed, text, name);
  fs.writeFileSync(path.join(pageDir, file), changed);
  return file;
}

// What the program itself gives for the memory total on this machine.
function memoryTotal() {
  const response = execFileSync(program, [], {
    input: 'Mem.Total', env: { OSTREL_INI: path.join(work, 'ostrel.ini'), REMOTE_USER: 'admin' },
  }).toString();
  return /Mem\.Total=(\d+);/.exec(response)[1];
}

function readable(bytes) {
  const units = ['bytes', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB'];
  let value = Number(bytes), unit = 0;
  while (value >= 1024 && unit < units.length - 1) { value /= 1024; unit++; }
  return unit === 0 ? `${value} bytes` : `${value.toFixed(1)} ${units[unit]}`;
}

// Each facility's rows as [name, value].
function table(on = page) {
  return on.$$eval('#statistics tbody', (bodies) => Object.fromEntries(bodies.map((body) => [
    body.id.replace('facility-', ''),
    [...body.rows].slice(1).map((row) => [...row.cells].map((cell) => cell.textContent)),
  ])));
}

function chart(id, on = page) {
  return on.$eval(`#${id}`, (figure) => ({
    state: figure.dataset.state,
    total: figure.querySelector('.total')?.textContent ?? null,
    fields: [...figure.querySelectorAll('.x-label')].map((label) => label.textContent),
    grid: [...figure.querySelectorAll('.y-label')].map((label) => label.textContent),
    gridStep: figure.querySelector('svg')?.dataset.gridStep ?? null,
    bars: [...figure.querySelectorAll('rect.bar')].map((bar) =>
      [bar.dataset.series, bar.dataset.field, Number(bar.dataset.value), bar.dataset.color]),
    legend: [...figure.querySelectorAll('.legend li')].map((entry) => entry.textContent),
  }));
}

function bars(series, color, fields, values) {
  return fields.map((field, i) => [series, field, values[i], color]);
}

// Each bar's value and the text and place of its label, and the boxes of all
// labels and of the chart, as laid out on the screen.
function valueLabels(id, on = page) {
  return on.$eval(`#${id} svg`, (svg) => {
    const box = (node) => {
      const { left, right, top, bottom } = node.getBoundingClientRect();
      return { left, right, top, bottom };
    };
    const labels = [...svg.querySelectorAll('.value-label')];
    return {
      chart: box(svg),
      bars: [...svg.querySelectorAll('rect.bar')].map((bar) => {
        const label = labels.find((node) => node.dataset.series === bar.dataset.series &&
          node.dataset.field === bar.dataset.field);
        return [bar.dataset.value, label?.textContent ?? null, label?.dataset.placement ?? null];
      }),
      labels: labels.map(box),
    };
  });
}

// Every bar has its value as a label, and no label covers another or leaves the chart.
// A bar's value as its label gives it: whole, else one decimal from 1 up and two figures below.
const shownValue = (value) => {
  const number = Number(value);
  if (Number.isInteger(number)) return group(number);
  return group(Math.abs(number) >= 1 ? Math.round(number * 10) / 10 : Number(number.toPrecision(2)));
};

function assertLabelled({ chart: box, bars: shown, labels }, what) {
  for (const [value, label] of shown) assert.equal(label, shownValue(value), `${what}: the bar of ${value}`);
  const inside = (a) => a.left >= box.left - 0.5 && a.right <= box.right + 0.5 &&
    a.top >= box.top - 0.5 && a.bottom <= box.bottom + 0.5;
  const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
  labels.forEach((a, i) => {
    assert.ok(inside(a), `${what}: label ${i} lies outside the chart`);
    labels.slice(i + 1).forEach((b, j) => assert.ok(!overlap(a, b), `${what}: labels ${i} and ${i + 1 + j} overlap`));
  });
}

// The statistics file with other request rates per minute.
function withRate(text, total, peak) {
  return text.replace(/^Tarvex\.Requests\.Per1Minute\.Total\t.*$/m, `Tarvex.Requests.Per1Minute.Total\t${total}`)
    .replace(/^Tarvex\.Requests\.Per1Minute\.Peak\t.*$/m, `Tarvex.Requests.Per1Minute.Peak\t${peak}`);
}

// Three drives: 80 %, 95 % and exactly 90 % used.
const DRIVES = SAMPLE.replace(/^Disk\.C\..*\n/gm, '') +
  'Disk.C.Size\t107374182400\nDisk.C.Free\t21474836480\n' +
  'Disk.D.Size\t500000000000\nDisk.D.Free\t25000000000\n' +
  'Disk.E.Size\t1000000000\nDisk.E.Free\t100000000\n';
const WITHOUT_DISK = SAMPLE.split('\n').filter((line) => !line.startsWith('Disk.')).join('\n');

function drives(on = page) {
  return on.$$eval('#drives tbody tr', (rows) => rows.map((row) => {
    const meter = row.querySelector('[role="meter"]');
    return {
      cells: [...row.cells].map((cell) => cell.textContent),
      warning: row.classList.contains('warning'),
      meter: meter && [meter.getAttribute('aria-valuenow'), meter.getAttribute('aria-valuetext'),
        meter.querySelector('.fill').style.width, getComputedStyle(meter.querySelector('.fill')).backgroundColor],
    };
  }));
}

// The page keeps the history under the program's address.
const historyKey = () => `tvstat-requests-history ${server.url}cgi-bin/tvstat`;
const SERVER_NAME = 'Mail01/Acme';
const MINUTE = 60 * 1000, HOUR = 60 * MINUTE;

// The hour before `now` at a 5 s period, as the page saves it: a rate that
// rises and falls, and half a minute in which no refresh brought statistics.
function hourOfHistory(now) {
  const points = [];
  for (let t = now - HOUR + 5000; t < now - 1000; t += 5000) {
    const i = points.length;
    const total = Math.round(40 + 25 * Math.sin(i / 60) + 4 * Math.sin(i / 3));
    points.push({ t, values: i >= 300 && i < 306 ? null
      : { Total: { Per1Minute: total }, Peak: { Per1Minute: Math.round(total / 4 + (i % 3)) } } });
  }
  return points;
}

// The history as its table gives it, the newest refresh first, and as drawn.
// The table is opened for it (it has its rows only while open).
async function history(on = page) {
  await on.$eval('#chart-history details.values', (details) => { details.open = true; });
  await on.waitForFunction(() => document.querySelector('#chart-history details.values tbody').rows.length > 0);
  return on.$eval('#chart-history', (figure) => ({
    state: figure.dataset.state,
    rows: [...figure.querySelectorAll('details.values tbody tr')].map((row) => [...row.cells].map((cell) => cell.textContent)),
    lines: [...figure.querySelectorAll('.line')].map((line) =>
      [line.dataset.series, line.tagName, line.dataset.values]),
    xs: [...figure.querySelectorAll('polyline.line')].map((line) =>
      line.getAttribute('points').split(' ').map((point) => Number(point.split(',')[0]))),
    failed: figure.querySelectorAll('line.failed').length,
    times: [...figure.querySelectorAll('.time-label')].map((label) => [Number(label.dataset.time), label.textContent]),
    // Time labels that run out of the chart.
    outside: [...figure.querySelectorAll('.time-label')].filter((label) => {
      const box = figure.querySelector('svg').getBoundingClientRect(), own = label.getBoundingClientRect();
      return own.left < box.left || own.right > box.right;
    }).map((label) => label.textContent),
    summary: figure.querySelector('svg')?.getAttribute('aria-label') ?? null,
  }));
}

function refreshes(on = page) {
  return on.$eval('body', (body) => Number(body.dataset.refreshes ?? 0));
}

const idle = (on = page) => on.waitForFunction(() => !document.body.dataset.refreshing);

// Clicks "Refresh now" and waits until that refresh has been shown.
// With `keepFocus`, the button is pressed from a script, so that the focus stays where it is.
async function refreshNow(on = page, { keepFocus = false } = {}) {
  await idle(on);
  const count = await refreshes(on);
  if (keepFocus) await on.$eval('#refresh-now', (button) => button.click());
  else await on.click('#refresh-now');
  await on.waitForFunction((n) => Number(document.body.dataset.refreshes ?? 0) > n, count, { timeout: 20000 });
}

// The banner, the title, "Last refresh" and which parts are greyed.
function status(on = page) {
  return on.evaluate((parts) => ({
    banner: document.getElementById('banner').textContent,
    title: document.title,
    last: document.getElementById('last-refresh').textContent,
    stamp: document.getElementById('last-refresh').dateTime,
    stale: parts.filter((id) => document.getElementById(id).classList.contains('stale')),
    // Anything else on the page that reads as an error.
    errors: [...document.querySelectorAll('.error')].map((node) => node.textContent),
  }), STALE_PARTS);
}

// Requests that the page sends, by what they ask for.
function recordRequests(on) {
  const seen = [];
  on.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname.includes('/cgi-bin/')) seen.push(`${url.pathname.split('/').pop()} ${request.postData() ?? ''}`.trim());
    else if (url.pathname.endsWith('/srvnam.htm')) seen.push('srvnam.htm');
  });
  return seen;
}

const ONE_REFRESH = ['srvnam.htm', 'tvstat Disk', 'tvstat Mem', 'tvstat Server', 'tvstat Server.Name',
  'tvstat Tarvex.Command.*', 'tvstat Tarvex.Requests.*', 'tvstat-metrics'];

// A page in a browser context of its own, so that what one test chose or
// kept (the axis, the period, the history) reaches no other; shown once refreshed.
async function openPage(query = '', { viewport = { width: 1400, height: 1000 }, file = '', history: kept,
  colorScheme = 'light', init } = {}) {
  const context = await browser.newContext({ httpCredentials: user, viewport, locale: LOCALE, timezoneId: ZONE, colorScheme });
  // What an earlier visit of the page left in its localStorage.
  if (kept) await context.addInitScript(([key, text]) => {
    if (!localStorage.getItem(key)) localStorage.setItem(key, text);
  }, [historyKey(), kept]);
  if (init) await context.addInitScript(init);
  const opened = await context.newPage();
  opened.on('pageerror', (error) => pageErrors.push(error.message));
  // What the content security policy refused counts as an error of the page.
  opened.on('console', (message) => {
    if (/Content Security Policy/i.test(message.text())) pageErrors.push(message.text());
  });
  opened.requests = recordRequests(opened);
  await opened.goto(`${server.url}${file}?${query}`);
  await opened.waitForFunction(() => Number(document.body.dataset.refreshes ?? 0) > 0, null, { timeout: 20000 });
  return opened;
}

before(async () => {
  makeSite();
  server = await startWebServer({ work, pageDir, html, cgibin, ini: path.join(work, 'ostrel.ini'), user, writable: [html] });
  browser = await chromium.launch({
    executablePath: findProgram(process.env.CHROMIUM || 'chromium'),
    // Chromium's sandbox refuses to run as root.
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-gpu', '--disable-dev-shm-usage'],
  });
  page = await openPage('refresh=600');
  await page.waitForSelector('#chart-requests[data-state="drawn"] svg');
  await page.waitForSelector('#chart-commands[data-state="drawn"] svg');
  await page.waitForSelector('#server-name[data-state="shown"]');
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('the table shows the statistics file, numbers grouped, every byte count also in a binary unit', async () => {
  const total = memoryTotal();
  assert.deepEqual(await table(), {
    // The name in its other form, as the header shows it.
    Server: [['Server.Name', 'CN=Mail01/O=Acme (in the header: Mail01/Acme)'], ['Server.Version', '9.0.1'], ['Server.Users', '42']],
    // Mem.Total is this machine's, not the server's.
    Mem: [['Mem.Free', '536,870,912 (512.0 MiB)'], ['Mem.Allocated', '1,073,741,824 (1.0 GiB)'],
      ['Mem.Total', `${group(total)} (${readable(total)})this machine's memory and swap, as tvstat computes it`]],
    Disk: [['Disk.C.Free', '21,474,836,480 (20.0 GiB)'], ['Disk.C.Size', '107,374,182,400 (100.0 GiB)']],
  });
});

test('the charts draw what applies: totals as figures, commands under their full names by count', async () => {
  assert.deepEqual(await chart('chart-requests'), {
    state: 'drawn', total: 'Requests since start: 12,345', fields: REQUEST_LABELS,
    grid: ['0', '5', '10', '15'], gridStep: '5',
    // Requests per minute: 11 in the last minute, 52 in five, 640 in the hour, 12,000 in the day.
    bars: [...bars('Total', 'rgb(255, 0, 0)', REQUEST_FIELDS, perMinute(REQUEST_COUNTS.Total)),
      ...bars('Peak', 'rgb(0, 0, 255)', REQUEST_FIELDS, perMinute(REQUEST_COUNTS.Peak))]
      .sort((a, b) => REQUEST_FIELDS.indexOf(a[1]) - REQUEST_FIELDS.indexOf(b[1])),
    legend: ['Total', 'Peak'],
  });
  const green = 'rgb(0, 230, 0)';
  assert.deepEqual(await chart('chart-commands'), {
    state: 'drawn', total: 'All commands: 5,000', fields: BY_COUNT.map(([name]) => name),
    grid: ['0', '500', '1,000', '1,500'], gridStep: '500',
    bars: BY_COUNT.map(([name, count]) => ['Total', name, count, green]),
    legend: ['Total'],
  });
  for (const id of ['chart-requests', 'chart-commands']) assertLabelled(await valueLabels(id), id);

  // The document's order is one click away, and back.
  await page.click('label:has-text("As the server lists them")');
  const listed = await chart('chart-commands');
  assert.deepEqual(listed.fields, DOCUMENT_ORDER);
  assert.deepEqual(listed.bars.map(([, name, count]) => [name, count]),
    DOCUMENT_ORDER.map((name) => BY_COUNT.find(([other]) => other === name)));
  await page.click('label:has-text("By count")');
  assert.deepEqual((await chart('chart-commands')).fields, BY_COUNT.map(([name]) => name));
});

test('where the server gives no Tarvex.Command.Total, "All commands" is the commands\' sum and says so, never 0', async () => {
  const sum = BY_COUNT.reduce((total, [, count]) => total + count, 0);
  publish(SAMPLE.replace(/^Tarvex\.Command\.Total\t.*\n/m, ''));
  const without = await openPage('refresh=600');
  assert.equal((await chart('chart-commands', without)).total,
    `All commands: ${group(sum)} (the sum of the commands: the server gives no total)`);
  // A page that saw the total before, on the refresh after the server dropped it.
  publish(SAMPLE);
  await refreshNow();
  publish(SAMPLE.replace(/^Tarvex\.Command\.Total\t.*\n/m, ''));
  await refreshNow();
  assert.equal((await chart('chart-commands')).total,
    `All commands: ${group(sum)} (the sum of the commands: the server gives no total)`);
  publish(SAMPLE);
  await refreshNow();
  assert.equal((await chart('chart-commands')).total, 'All commands: 5,000');
  await without.context().close();
});

test('the server name comes from the page that tvstat wrote; the version from tvstat-metrics; the dashboard where named', async () => {
  assert.equal(await page.textContent('#server-name'), 'Mail01/Acme');
  assert.match(fs.readFileSync(path.join(html, 'srvnam.htm'), 'utf8'), /Mail01\/Acme/);
  // The page runs under the content security policy (no inline script or style).
  assert.equal((await page.context().request.get(server.url)).headers()['content-security-policy'], CSP);
  // The shipped page names no dashboard, and links to none.
  assert.equal(await page.innerText('footer'), `tvstat ${VERSION}`);
  assert.equal(await page.isHidden('#dashboard'), true);
  const url = 'https://grafana.example.com/d/tvstat-tarvex/tarvex-servers?var-instance=mail01.example.com';
  const linked = await openPage('refresh=600', { file: pageWith('tvstat-dashboard', url, 'dashboard.html') });
  assert.deepEqual(await linked.$eval('footer', (footer) => [footer.innerText,
    [...footer.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('href')])]),
  [`tvstat ${VERSION} Dashboard of every server`, [['Dashboard of every server', url]]]);
  await linked.context().close();
});

test('the statistics\' age: written when and how long ago, stale past the threshold of the page', async () => {
  publish(SAMPLE);
  const written = fs.statSync(statistics()).mtimeMs;
  await refreshNow();
  const freshness = (on = page) => on.$eval('#freshness', (node) =>
    [node.dataset.state, node.textContent, node.querySelector('time')?.dateTime ?? null]);
  const [state, text, datetime] = await freshness();
  assert.equal(state, 'fresh');
  const calmBefore = await status();
  assert.deepEqual([calmBefore.banner, calmBefore.title, calmBefore.stale], ['', TITLE, []]);
  assert.match(text, new RegExp(`^Statistics written ${clock(written)}, [0-9] seconds? ago$`));
  assert.ok(Math.abs(Date.parse(datetime) - written) <= 1, `${datetime} for ${new Date(written).toISOString()}`);

  // The server stopped writing an hour ago: the data is what it was, and
  // the page says so as loudly as it says a failure.
  const hourAgo = Date.now() - HOUR;
  fs.utimesSync(statistics(), new Date(), new Date(hourAgo));
  await refreshNow();
  assert.deepEqual((await freshness()).slice(0, 2),
    ['stale', `Statistics written ${clock(hourAgo)}, 1 hour ago – stale: older than 5 minutes`]);
  const stale = await status();
  assert.deepEqual({ ...stale, stamp: null }, {
    banner: `Statistics stale. The server has not written its statistics for 1 hour, since ${clock(hourAgo)}: ` +
      'the page shows them as they were then, greyed.',
    title: `Statistics stale for 1 hour – ${TITLE}`, last: stale.last, stamp: null, stale: STALE_PARTS, errors: [] });
  assert.deepEqual(await page.$$eval('.stale-tag', (tags) => [...new Set(tags.map((tag) => tag.textContent))]),
    [`stale, from ${clock(hourAgo)}`]);
  // Greyed as on a failure: the bars, the drive's meter and the history's lines in one grey.
  assert.deepEqual(await page.$$eval('#chart-requests rect.bar, #drives .meter .fill, #chart-history polyline.mark', (marks) =>
    [...new Set(marks.map((mark) => getComputedStyle(mark)[{ rect: 'fill', polyline: 'stroke' }[mark.tagName] ?? 'backgroundColor']))]),
  ['rgb(115, 123, 135)']);
  // Last refresh still moves: the page itself is up to date.
  assert.notEqual(stale.stamp, calmBefore.stamp);
  await page.screenshot({ path: path.join(output, 'admin-page-stale.png'), fullPage: true });

  // Stale and failing at once: one banner that names both.
  await page.route('**/cgi-bin/tvstat', (route) => route.continue({ url: `${server.url}cgi-bin/tvstat-500` }));
  const failedAt = Date.now();
  await refreshNow();
  const both = await status();
  assert.match(both.banner, new RegExp('^Not up to date, and the statistics are stale\\. Refresh failing since [^:]+:\\d\\d:\\d\\d [AP]M UTC: ' +
    'tvstat answered HTTP 500 Internal Server Error\\. The server has not written its statistics for 1 hour, since ' +
    `${clock(hourAgo)}\\. The page shows the data of ${stale.last}, greyed\\.$`), both.banner);
  assert.ok(Date.parse(both.stamp) <= failedAt);
  assert.deepEqual([both.title, both.stale], [`Refresh failing, statistics stale – ${TITLE}`, STALE_PARTS]);
  await page.unroute('**/cgi-bin/tvstat');

  // A fresh write clears all of it.
  publish(SAMPLE);
  await refreshNow();
  const cleared = await status();
  assert.deepEqual([cleared.banner, cleared.title, cleared.stale, cleared.errors], ['', TITLE, [], []]);
  assert.deepEqual(await page.$$eval('.stale-tag', (tags) => tags.length), 0);
  assert.equal((await freshness())[0], 'fresh');

  // A page whose threshold is two hours finds a file of an hour ago fresh.
  fs.utimesSync(statistics(), new Date(), new Date(hourAgo));
  const patient = await openPage('refresh=600', { file: pageWith('tvstat-stale-after', '7200', 'patient.html') });
  assert.deepEqual((await freshness(patient)).slice(0, 2), ['fresh', `Statistics written ${clock(hourAgo)}, 1 hour ago`]);
  await patient.context().close();
  publish(SAMPLE);
});

test('without tvstat-metrics the page works and says so once, quietly', async () => {
  const metrics = path.join(cgibin, 'tvstat-metrics');
  fs.renameSync(metrics, metrics + '.away');
  try {
    const without = await openPage('refresh=600');
    await refreshNow(without);
    await refreshNow(without);
    assert.deepEqual(await without.$eval('#freshness', (node) => [node.dataset.state, node.textContent]),
      ['unknown', 'Statistics\' age not known: tvstat-metrics is not deployed (HTTP 404).']);
    const shown = await status(without);
    assert.deepEqual([shown.banner, shown.title, shown.stale, shown.errors], ['', TITLE, [], []]);
    assert.match(shown.last, /^\d\d:\d\d:\d\d [AP]M UTC$/);
    assert.equal(await without.innerText('footer'), 'tvstat');
    // Asked once in three refreshes; everything else each time.
    assert.equal(without.requests.filter((request) => request === 'tvstat-metrics').length, 1, without.requests.join('\n'));
    assert.equal(without.requests.filter((request) => request === 'tvstat Server').length, 3);
    await without.context().close();
  } finally {
    fs.renameSync(metrics + '.away', metrics);
  }
});

test('a CGI answering 500 keeps the last data greyed under one banner, "Last refresh" unchanged', async () => {
  publish(SAMPLE);
  await refreshNow();
  const before = { table: await table(), requests: await chart('chart-requests'), commands: await chart('chart-commands'),
    name: await page.textContent('#server-name'), drives: await drives(), status: await status() };
  assert.deepEqual(before.status.stale, []);
  await page.route('**/cgi-bin/tvstat', (route) => route.continue({ url: `${server.url}cgi-bin/tvstat-500` }));
  const failedAt = Date.now();
  await refreshNow();
  await refreshNow();   // a second failure: still failing since the first
  const shown = await status();
  const banner = `Not up to date. Refresh failing since ${clock(failedAt)}: tvstat answered HTTP 500 Internal Server Error. ` +
    `The page shows the data of ${before.status.last}, greyed.`;
  // The first failure's second may have passed by the time it was stamped.
  assert.ok(shown.banner === banner ||
    shown.banner === banner.replace(clock(failedAt), clock(failedAt + 1000)), shown.banner);
  assert.deepEqual({ ...shown, banner: null }, { banner: null, title: `Refresh failing – ${TITLE}`, last: before.status.last,
    stamp: before.status.stamp, stale: PARTS, errors: [] });
  assert.equal(await page.getAttribute('#banner', 'role'), 'status');
  // Every part as it was.
  assert.deepEqual(await table(), before.table);
  assert.deepEqual(await chart('chart-requests'), before.requests);
  assert.deepEqual(await chart('chart-commands'), before.commands);
  assert.deepEqual(await drives(), before.drives.map((row) => ({ ...row, meter: [...row.meter.slice(0, 3), row.meter[3] && 'rgb(115, 123, 135)'] })));
  assert.equal(await page.textContent('#server-name'), before.name);
  assert.deepEqual(await page.$$eval('.stale-tag', (tags) => [...new Set(tags.map((tag) => tag.textContent))]),
    [`stale, from ${before.status.last}`]);
  fs.mkdirSync(output, { recursive: true });
  await page.screenshot({ path: path.join(output, 'admin-page-failing.png'), fullPage: true });

  await page.unroute('**/cgi-bin/tvstat');
  await refreshNow();
  const back = await status();
  assert.deepEqual([back.banner, back.title, back.stale], ['', TITLE, []]);
  assert.ok(Date.parse(back.stamp) > Date.parse(before.status.stamp), `${back.stamp} after ${before.status.stamp}`);
  assert.deepEqual(pageErrors, []);
});

test('status lines name their part in the banner; a page that never had data says so', async () => {
  // A facility that the file lacks: that part alone.
  publish(WITHOUT_DISK);
  await refreshNow();
  let shown = await status();
  assert.match(shown.banner, /: Error retrieving statistics \(Disk\)\. The page shows the data of /);
  assert.deepEqual(shown.stale, ['facility-Disk', 'drives-section']);
  assert.equal((await table()).Disk.length, 2);

  // No statistics file at all: every part, in one sentence.
  publish(null);
  await refreshNow();
  shown = await status();
  assert.match(shown.banner, new RegExp(`: ${NOT_FOUND}\\. The page shows the data of `));
  assert.deepEqual([shown.stale, shown.errors], [PARTS, []]);
  assert.equal(await page.$eval('#freshness', (node) => node.textContent), 'Statistics\' age not known: the statistics cannot be read.');

  // A page opened now has nothing to keep.
  const fresh = await openPage('refresh=600');
  shown = await status(fresh);
  assert.match(shown.banner, new RegExp(`^Not up to date\\. Refresh failing since [^:]+:\\d\\d:\\d\\d [AP]M UTC: ${NOT_FOUND}\\. The page has no data yet\\.$`));
  assert.deepEqual([shown.last, shown.stale], ['never', PARTS]);
  assert.deepEqual(await fresh.$$eval('.no-data, .empty', (nodes) => nodes.map((node) => node.textContent)),
    ['no data yet', 'no data yet', 'no data yet', 'no data yet', 'No data yet.', 'No data yet.']);
  await fresh.context().close();

  publish(SAMPLE);
  await refreshNow();
  assert.deepEqual((await status()).stale, []);
  assert.equal((await table()).Disk.length, 2);
  assert.deepEqual(pageErrors, []);
});

test('a request that the page gives up on reads as a timeout, never as the browser\'s exception', async () => {
  // The server-name request never answers: the page's own limit ends it.
  await page.route('**/cgi-bin/tvstat', (route) => (route.request().postData() === 'Server.Name' ? undefined : route.continue()));
  await refreshNow();
  const shown = await status();
  assert.match(shown.banner, /: tvstat did not answer within 10 seconds \(the server name\)\. /);
  assert.deepEqual(shown.stale, ['server-name']);
  assert.equal(await page.textContent('#server-name'), 'Mail01/Acme');
  assert.doesNotMatch(await page.textContent('body'), /signal|abort/i);
  await page.unroute('**/cgi-bin/tvstat');
  await refreshNow();
  assert.deepEqual((await status()).stale, []);
});

test('a chart document cut short by a failed query keeps the chart as it was, with its status in the banner', async () => {
  const before = await chart('chart-requests');
  await page.route('**/cgi-bin/tvstat', (route) => (route.request().postData() === 'Tarvex.Requests.*'
    ? route.continue({ url: `${server.url}cgi-bin/tvstat-cut` }) : route.continue()));
  await refreshNow();
  const shown = await status();
  assert.match(shown.banner, /: Statistics are not available: input\/output error \(the request rate\)\. /);
  assert.deepEqual(shown.stale, ['chart-requests']);
  assert.deepEqual(await chart('chart-requests'), before);
  await page.unroute('**/cgi-bin/tvstat');
  await refreshNow();
  assert.deepEqual((await status()).stale, []);
  assert.deepEqual(pageErrors, []);
});

test('the period control: every choice, remembered across a reload, paused means no requests', async () => {
  const tab = await openPage('');
  assert.deepEqual(await tab.$$eval('#period option', (options) => options.map((option) => [option.value, option.textContent])),
    [['5', 'Every 5 s'], ['15', 'Every 15 s'], ['60', 'Every minute'], ['300', 'Every 5 minutes'], ['0', 'Paused']]);
  assert.equal(await tab.inputValue('#period'), '5');
  await tab.selectOption('#period', '0');
  await idle(tab);
  const count = tab.requests.length, last = await tab.textContent('#last-refresh');
  await tab.waitForTimeout(6000);
  assert.deepEqual(tab.requests.slice(count), []);
  assert.equal(await tab.textContent('#last-refresh'), last);

  // A reload keeps the choice: one refresh to show the page, then none.
  await tab.reload();
  await tab.waitForFunction(() => document.body.dataset.refreshes === '1');
  assert.equal(await tab.inputValue('#period'), '0');
  await idle(tab);
  const reloaded = tab.requests.length;
  await tab.waitForTimeout(6000);
  assert.equal(tab.requests.length, reloaded);

  await tab.selectOption('#period', '5');
  await tab.waitForFunction(() => Number(document.body.dataset.refreshes) >= 3, null, { timeout: 15000 });
  await tab.reload();
  await tab.waitForFunction(() => Number(document.body.dataset.refreshes) >= 1);
  assert.equal(await tab.inputValue('#period'), '5');
  await tab.context().close();
});

test('a hidden tab asks for nothing, and refreshes once when it shows again', async () => {
  // Headless Chromium keeps every tab visible: the tab's visibility is set
  // from the test, and the page hears of it as it would from the browser.
  const visibility = () => {
    let hidden = false;
    Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
    Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true,
      get: () => (hidden ? 'hidden' : 'visible') });
    window.setHidden = (value) => { hidden = value; document.dispatchEvent(new Event('visibilitychange')); };
  };
  const tab = await openPage('refresh=1', { init: visibility });
  await tab.waitForFunction(() => Number(document.body.dataset.refreshes) >= 2);
  // Hidden while a refresh is under way: its end must not start the timer again.
  await tab.evaluate(() => { document.getElementById('refresh-now').click(); window.setHidden(true); });
  await idle(tab);
  const hiddenAt = tab.requests.length, count = await refreshes(tab);
  await tab.waitForTimeout(4000);
  assert.deepEqual(tab.requests.slice(hiddenAt), []);
  assert.equal(await refreshes(tab), count);

  await tab.evaluate(() => window.setHidden(false));
  await tab.waitForFunction((n) => Number(document.body.dataset.refreshes) === n + 1, count, { timeout: 3000 });
  assert.deepEqual(tab.requests.slice(hiddenAt, hiddenAt + ONE_REFRESH.length).sort(), ONE_REFRESH);
  await tab.context().close();

  // At a long period the one refresh is all.
  const slow = await openPage('refresh=600', { init: visibility });
  await slow.evaluate(() => window.setHidden(true));
  await slow.evaluate(() => window.setHidden(false));
  await slow.waitForFunction(() => Number(document.body.dataset.refreshes) === 2);
  await idle(slow);
  await slow.waitForTimeout(2000);
  assert.equal(await refreshes(slow), 2);
  assert.equal(slow.requests.length, 2 * ONE_REFRESH.length + 1);   // and the command listing, once
  await slow.context().close();
});

test('each drive is one row of used, free and size, marked when more than the threshold is used', async () => {
  publish(DRIVES);
  await refreshNow();
  const BLUE = 'rgb(59, 111, 182)', RED = 'rgb(198, 40, 40)';
  assert.deepEqual(await drives(), [
    { cells: ['C', '80.0 %', '80.0 GiB', '20.0 GiB', '100.0 GiB'], warning: false, meter: ['80', '80.0 % used', '80%', BLUE] },
    { cells: ['D', '95.0 %! more than 90 % used', '442.4 GiB', '23.3 GiB', '465.7 GiB'], warning: true,
      meter: ['95', '95.0 % used', '95%', RED] },
    // Exactly at the threshold is not above it.
    { cells: ['E', '90.0 %', '858.3 MiB', '95.4 MiB', '953.7 MiB'], warning: false, meter: ['90', '90.0 % used', '90%', BLUE] },
  ]);
  assert.equal(await page.getAttribute('#drives tr[data-drive="D"] td:nth-child(5)', 'title'), '500,000,000,000 bytes');
  assert.deepEqual((await table()).Disk.slice(2), [['Disk.D.Size', '500,000,000,000 (465.7 GiB)'],
    ['Disk.D.Free', '25,000,000,000 (23.3 GiB)'], ['Disk.E.Size', '1,000,000,000 (953.7 MiB)'],
    ['Disk.E.Free', '100,000,000 (95.4 MiB)']]);
  assert.equal(await page.textContent('#disk-warning'), '90 %');
  // A screen reader hears the warning in words, not the sign.
  const marked = await page.locator('#drives tr[data-drive="D"]').ariaSnapshot();
  assert.match(marked, /- cell "95\.0 % more than 90 % used 95\.0 % used":\s+- text: 95\.0 % more than 90 % used\s+- meter "D used"/, marked);
  assert.doesNotMatch(marked, /!/);

  // The threshold is the page's to set: at 75 % the first drive is marked too, and the third.
  const other = await openPage('refresh=600', { file: pageWith('tvstat-disk-warning', '75', 'index-75.html') });
  assert.deepEqual((await drives(other)).map(({ cells, warning }) => [cells[0], warning]),
    [['C', true], ['D', true], ['E', true]]);
  assert.equal(await other.textContent('#disk-warning'), '75 %');
  await other.context().close();
  publish(SAMPLE);
  await refreshNow();
  assert.equal((await drives()).length, 1);
});

// A statistics file of 300 names as a server writes it: the three drives
// (one above the threshold), a hundred and more Server texts and figures,
// times and platform words that a narrow column must not break, and other
// facilities that the page does not show.
function serverFile() {
  const lines = DRIVES.trimEnd().split('\n');
  lines.push('Server.Time.Start\t03:12:44', 'Server.Platform.Architecture\tamd64',
    'Server.Platform.Description\tLinux 6.1.0-17-amd64 on x86_64, 16 processors, build 2026-11-30 03:12:44',
    'Server.Address\tmail01.example.com:1352', 'Mem.Platform.PagingRate\t1200');
  for (let i = 0; lines.filter((line) => /^\w/.test(line)).length < 300; i++) {
    lines.push(i % 3 === 0 ? `Server.Task.${i}.Status\tIdle since 03:12:44` : i % 3 === 1
      ? `Server.Queue${i}.Waiting\t${i * 7}` : `Platform.Process.${i}.Pages\t${i * 11}`);
  }
  return lines.join('\n') + '\n';
}

// Where a statistics cell breaks a word across lines: its words, each seen
// as a range of text, that the browser laid out on more than one line.
function brokenWords(on) {
  return on.$$eval('#statistics td', (cells) => cells.flatMap((cell) => {
    const broken = [];
    const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const match of node.textContent.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(node, match.index);
        range.setEnd(node, match.index + match[0].length);
        const tops = new Set([...range.getClientRects()].filter((box) => box.width > 0).map((box) => Math.round(box.top)));
        if (tops.size > 1) broken.push(match[0]);
      }
    }
    return broken;
  }));
}

test('at 1280 by 900 with 300 statistics the disk use and its warning are on the first screen; no value breaks inside a word', async () => {
  publish(serverFile());
  const first = await openPage('refresh=600', { viewport: { width: 1280, height: 900 } });
  await idle(first);
  const layout = await first.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const statistics = document.querySelector('section.statistics');
    return {
      drives: [box('#drives-section').top, box('#drives-section').bottom],
      warning: box('#drives tr.warning').bottom,
      rows: document.querySelectorAll('#statistics td').length,
      statistics: [statistics.scrollHeight > statistics.clientHeight, statistics.tabIndex, box('section.statistics').bottom],
      page: document.documentElement.scrollHeight,
    };
  });
  console.log(`1280x900, 300 statistics: disk use ${layout.drives.map(Math.round).join(' to ')} px, ` +
    `statistics panel to ${Math.round(layout.statistics[2])} px, page ${layout.page} px`);
  assert.ok(layout.rows > 150, `${layout.rows} statistics shown`);
  assert.ok(layout.drives[0] >= 0 && layout.drives[1] <= 900, `disk use at ${layout.drives}`);
  assert.ok(layout.warning <= 900, `the warning at ${layout.warning}`);
  // The table scrolls inside its panel, which the keyboard reaches.
  assert.deepEqual(layout.statistics.slice(0, 2), [true, 0]);
  assert.ok(layout.page < 2000, `the page is ${layout.page} px long`);
  assert.match(await first.locator('#statistics-section').ariaSnapshot(), /region "Statistics"/);
  assert.deepEqual(await brokenWords(first), []);
  // Narrow too: the values keep their words, the column scrolls.
  await first.setViewportSize({ width: 390, height: 844 });
  await first.waitForTimeout(100);
  assert.deepEqual(await brokenWords(first), []);
  assert.ok(await first.evaluate(() => document.documentElement.scrollWidth) <= 390);
  await first.context().close();
  publish(SAMPLE);
});

// Seven commands that the chart document leaves out, with their counts, and
// the server's total over all 29.
const EXTRA_COMMANDS = [['OpenFrameset', 120], ['OpenImage', 64], ['ReadDesign', 9], ['OpenFile', 300],
  ['Redirect', 41], ['OpenPage', 17], ['Logout', 11]];
const withCommands = (extra) => SAMPLE.replace(/^Tarvex\.Command\.Total\t.*$/m,
  `Tarvex.Command.Total\t${5000 + extra.reduce((sum, [, count]) => sum + count, 0)}`) +
  extra.map(([name, count]) => `Tarvex.Command.${name}\t${count}\n`).join('');

test('the Commands chart says what it leaves out, and its table holds it: bars and the rest add up to "All commands"', async () => {
  publish(withCommands(EXTRA_COMMANDS));
  const counted = await openPage('refresh=600');
  const figures = async () => counted.$eval('#chart-commands', (figure) => {
    figure.querySelector('details.values').open = true;
    const table = figure.querySelector('details.values table');
    return {
      total: figure.querySelector('.total strong').textContent,
      left: figure.querySelector('.total .uncharted')?.textContent ?? null,
      bars: [...figure.querySelectorAll('rect.bar')].reduce((sum, bar) => sum + Number(bar.dataset.value), 0),
      columns: [...table.tHead.rows[0].cells].slice(1).map((cell) => cell.textContent),
      cells: [...table.tBodies[0].rows[0].cells].slice(1).map((cell) => Number(cell.textContent.replace(/,/g, ''))),
    };
  });
  const left = EXTRA_COMMANDS.reduce((sum, [, count]) => sum + count, 0);
  let shown = await figures();
  assert.deepEqual([shown.total, shown.left], [group(5000 + left), `7 more commands, ${left} requests, not charted`]);
  assert.equal(shown.bars + left, 5000 + left);
  assert.deepEqual(shown.columns.slice(22), EXTRA_COMMANDS.map(([name]) => `${name} (not charted)`));
  assert.equal(shown.cells.reduce((a, b) => a + b, 0), 5000 + left);
  // Their counts move on each refresh, as the bars' do.
  const more = EXTRA_COMMANDS.map(([name, count]) => [name, count + 1]);
  publish(withCommands(more));
  await refreshNow(counted);
  shown = await figures();
  assert.deepEqual([shown.total, shown.left], [group(5007 + left), `7 more commands, ${left + 7} requests, not charted`]);
  assert.equal(shown.cells.reduce((a, b) => a + b, 0), 5007 + left);
  // What "Peak" is, beside the chart that draws it.
  assert.match(await counted.textContent('#peak-note'), /Peak: the most requests in one such window/);
  await counted.context().close();
  publish(SAMPLE);
  await refreshNow();
});

// Opened as http://user:password@host/, the page's address holds a login.
// Chromium drops it from the document's address; other browsers keep it, and
// then refuse every request resolved against it: a copy of the page whose
// base holds the login stands for those. Either way the requests are made
// from the page's origin and path.
test('the page works from an address that holds the login', async () => {
  const login = new URL(server.url);
  login.username = user.username;
  login.password = user.password;
  const text = fs.readFileSync(path.join(pageDir, 'index.html'), 'utf8');
  fs.writeFileSync(path.join(pageDir, 'login.html'), text.replace('<head>', `<head>\n  <base href="${login.href}">`));
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, locale: LOCALE, timezoneId: ZONE });
  for (const file of ['', 'login.html']) {
    const opened = await context.newPage();
    opened.on('pageerror', (error) => pageErrors.push(error.message));
    await opened.goto(`${login.href}${file}?refresh=600`);
    await opened.waitForFunction(() => Number(document.body.dataset.refreshes ?? 0) > 0, null, { timeout: 20000 });
    if (file) assert.match(await opened.evaluate(() => document.baseURI), /admin:page-test@/);
    assert.deepEqual(await status(opened).then(({ banner, errors }) => [banner, errors]), ['', []], file);
    assert.equal(await opened.textContent('#server-name'), SERVER_NAME, file);
    assert.equal((await table(opened)).Server[1][1], '9.0.1', file);
  }
  await context.close();
});

test('the request rate has a linear and a logarithmic axis, the choice kept across refreshes and reloads', async () => {
  const axisPage = await openPage('refresh=600');
  const axis = (id) => axisPage.$eval(`#${id} svg`, (svg) => ({
    axis: svg.dataset.axis, step: svg.dataset.gridStep ?? null,
    grid: [...svg.querySelectorAll('.y-label')].map((label) => label.textContent),
    // The height on the screen of the bar of 11 requests in the last minute.
    small: svg.querySelector('rect.bar[data-series="Total"][data-field="Per1Minute"]')?.getBoundingClientRect().height,
  }));
  // Rates on one scale: the last minute's 11 a minute stands beside the day's 8.3, no longer flattened by its 12,000.
  const linear = { axis: 'linear', step: '5', grid: ['0', '5', '10', '15'] };
  const { small: tall, ...shown } = await axis('chart-requests');
  assert.deepEqual(shown, linear);
  assert.ok(Math.abs(tall - 240 * 11 / 15) < 1, `${tall}`);

  // By keyboard: the arrow moves the choice.
  await axisPage.focus('input[name="requests-axis"][value="linear"]');
  await axisPage.keyboard.press('ArrowRight');
  assert.equal(await axisPage.isChecked('input[name="requests-axis"][value="log"]'), true);
  // From the day's peak, 700 in 1,440 minutes, to the minute's 11.
  const logarithmic = { axis: 'log', step: null, grid: ['0.1', '1', '10', '100'] };
  const check = async (what) => {
    const { small, ...now } = await axis('chart-requests');
    assert.deepEqual(now, logarithmic, what);
    assert.ok(Math.abs(small - 240 * (Math.log10(11) + 1) / 3) < 1, `${what}: ${small}`);   // of three decades
    assert.equal((await axis('chart-commands')).axis, 'linear', what);
    assertLabelled(await valueLabels('chart-requests', axisPage), what);
  };
  await check('switched');
  await axisPage.locator('#chart-requests').screenshot({ path: path.join(output, 'admin-page-log-axis.png') });
  await refreshNow(axisPage);
  await check('refreshed');
  await axisPage.reload();
  await axisPage.waitForSelector('#chart-requests[data-state="drawn"] svg');
  await check('reloaded');

  await axisPage.click('label:has-text("Linear")');
  assert.deepEqual((({ small, ...rest }) => rest)(await axis('chart-requests')), linear);
  await axisPage.context().close();
});

test('the history draws each refresh\'s rate per minute over time, with a gap for each failed one, and survives a reload', async () => {
  publish(withRate(DRIVES, 11, 3));
  const rates = await openPage('refresh=600');
  assert.deepEqual((await history(rates)).rows.map((row) => row.slice(1)), [['11', '3']]);
  const steps = [
    () => publish(withRate(DRIVES, 20, 5)),
    () => publish(null),                                    // a refresh that finds no statistics
    () => publish(withRate(DRIVES, 30, 8)),
    // A refresh whose request fails on the way.
    () => rates.route('**/cgi-bin/tvstat', (route) => (route.request().postData() === 'Tarvex.Requests.*'
      ? route.abort() : route.continue())),
    async () => { await rates.unroute('**/cgi-bin/tvstat'); publish(withRate(DRIVES, 25, 6)); },
  ];
  for (const step of steps) {
    await step();
    await refreshNow(rates);
  }
  const shown = await history(rates);
  const NO = 'no data';
  assert.equal(shown.state, 'drawn');
  assert.deepEqual(shown.rows.map((row) => row.slice(1)),
    [['25', '6'], [NO, NO], ['30', '8'], [NO, NO], ['20', '5'], ['11', '3']]);
  assert.ok(shown.rows.every(([time]) => /^\d\d:\d\d:\d\d$/.test(time)), shown.rows.join(' '));
  // Lines where refreshes follow each other, a dot for one alone, nothing (no zero) for a failed one.
  assert.deepEqual(shown.lines, [['Total', 'polyline', '11 20'], ['Total', 'circle', '30'], ['Total', 'circle', '25'],
    ['Peak', 'polyline', '3 5'], ['Peak', 'circle', '8'], ['Peak', 'circle', '6']]);
  assert.equal(shown.failed, 2);
  assert.deepEqual(shown.outside, []);
  assert.ok(shown.xs.every((xs) => xs[0] < xs[1]));
  // A time axis: round times in order, with seconds at this span.
  assert.ok(shown.times.length >= 2, JSON.stringify(shown.times));
  shown.times.forEach(([t, text], i) => {
    assert.match(text, /^\d\d:\d\d:\d\d$/);
    assert.equal(t % 5000, 0);
    if (i > 0) assert.ok(t > shown.times[i - 1][0]);
  });
  assert.match(shown.summary, /6 refreshes, 2 failed\. Total per minute: latest 25, highest 30; Peak per minute: latest 6, highest 8\.$/);

  // A reload keeps the history (localStorage) and adds its own refresh to it.
  await rates.reload();
  await rates.waitForFunction(() => document.querySelector('#chart-history').dataset.points === '7');
  const reloaded = await history(rates);
  assert.deepEqual(reloaded.rows.slice(1), shown.rows);
  assert.deepEqual(reloaded.rows[0].slice(1), ['25', '6']);
  assert.equal(reloaded.failed, 2);
  assert.equal(await rates.getAttribute('#chart-history', 'data-server'), SERVER_NAME);

  // Another tab of the same page starts with it, and both add to one history.
  const other = await rates.context().newPage();
  await other.goto(rates.url());
  await other.waitForFunction(() => document.querySelector('#chart-history').dataset.points === '8');
  assert.deepEqual((await history(other)).rows.slice(1), reloaded.rows);
  publish(withRate(DRIVES, 40, 9));
  await refreshNow(rates);
  assert.deepEqual((await history(rates)).rows.slice(0, 3).map((row) => row.slice(1)), [['40', '9'], ['25', '6'], ['25', '6']]);
  assert.equal((await history(rates)).rows.length, 9);

  // The server's name changes: what was kept is of another server, and goes.
  publish(withRate(DRIVES, 50, 10).replace('CN=Mail01/O=Acme', 'CN=Mail02/O=Acme'));
  await refreshNow(other);
  assert.equal(await other.textContent('#server-name'), 'Mail02/Acme');
  assert.deepEqual((await history(other)).rows.map((row) => row.slice(1)), [['50', '10']]);
  await refreshNow(rates);
  assert.deepEqual((await history(rates)).rows.map((row) => row.slice(1)), [['50', '10'], ['50', '10']]);
  assert.equal(await rates.getAttribute('#chart-history', 'data-server'), 'Mail02/Acme');
  await rates.context().close();
  publish(SAMPLE);
});

test('keyboard and screen reader: every control is reached by Tab, every chart has a text alternative', async () => {
  const reader = await openPage('refresh=600');
  const reached = [];
  for (let i = 0; i < 7; i++) {
    await reader.keyboard.press('Tab');
    reached.push(await reader.evaluate(() => {
      const node = document.activeElement;
      return node.id || (node.name ? `${node.name}=${node.value}` : node.textContent.trim());
    }));
  }
  assert.deepEqual(reached, ['period', 'refresh-now', 'requests-axis=linear', 'Values as a table',
    'Values as a table (1 refresh)', 'commands-order=count', 'Values as a table']);

  // The chart's values open from the keyboard, and stay open across a refresh.
  await reader.focus('#chart-requests summary');
  await reader.keyboard.press('Enter');
  const values = () => reader.$$eval('#chart-requests details.values tr', (rows) =>
    rows.map((row) => [...row.cells].map((cell) => cell.textContent)));
  // The rates drawn, then the counts as the server gives them.
  const expected = [['', ...REQUEST_LABELS], ['Total, per minute', '11', '10.4', '10.7', '8.3'],
    ['Peak, per minute', '3', '1.8', '1.3', '0.49'], ['Total, count in the window', '11', '52', '640', '12,000'],
    ['Peak, count in the window', '3', '9', '80', '700']];
  assert.deepEqual(await values(), expected);
  await refreshNow(reader, { keepFocus: true });
  // Still open, and still where the keyboard was.
  assert.deepEqual(await reader.$eval('#chart-requests details.values', (node) =>
    [node.open, document.activeElement === node.querySelector('summary')]), [true, true]);
  assert.deepEqual(await values(), expected);

  // What a screen reader is given.
  for (const [id, name] of [['chart-requests', /^Request rate in requests per minute, linear axis$/], ['chart-commands', /^Commands, linear axis$/],
    ['chart-history', /^Requests per minute\. From \d\d:\d\d:\d\d to \d\d:\d\d:\d\d, 2 refreshes\. Total per minute: latest 11/]])
    assert.match(await reader.getAttribute(`#${id} svg`, 'aria-label'), name, id);
  const drivesTree = await reader.locator('#drives').ariaSnapshot();
  assert.match(drivesTree, /rowheader "C"\s+- cell "80\.0 % 80\.0 % used":\s+- text: 80\.0 %\s+- meter "C used"/, drivesTree);
  assert.match(await reader.locator('#chart-requests .choice').ariaSnapshot(), /group "Axis"[\s\S]*radio "Linear" \[checked\][\s\S]*radio "Logarithmic"/);
  assert.match(await reader.locator('#period').ariaSnapshot(), /combobox "Refresh"/);
  await reader.context().close();
});

// Every text and every chart mark with its colour and the colour behind it,
// as the browser computes them: what stands out from what.
function colours(on) {
  return on.evaluate(() => {
    const parse = (text) => {
      const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
      return { r, g, b, a };
    };
    const over = (top, ground) => ({ r: top.r * top.a + ground.r * (1 - top.a), g: top.g * top.a + ground.g * (1 - top.a),
      b: top.b * top.a + ground.b * (1 - top.a), a: 1 });
    // The colour behind a node: its own background (for a text) and its
    // ancestors', the nearest first, laid over the page's.
    const behind = (node, own = false) => {
      const layers = [];
      for (let at = own ? node : node.parentElement; at; at = at.parentElement) {
        const ground = parse(getComputedStyle(at).backgroundColor);
        if (ground.a > 0) layers.push(ground);
        if (ground.a === 1) break;
      }
      return layers.reverse().reduce((ground, layer) => over(layer, ground), { r: 255, g: 255, b: 255, a: 1 });
    };
    const name = (node) => `${node.closest('[id]')?.id ?? ''} ${node.tagName.toLowerCase()}.${[...node.classList].join('.')} "${node.textContent.trim().slice(0, 30)}"`;
    const shown = (node) => {
      const box = node.getBoundingClientRect();
      return box.width > 1 && box.height > 1 && node.checkVisibility({ visibilityProperty: true });
    };
    const texts = [];
    for (const node of document.body.querySelectorAll('*')) {
      if (!shown(node) || ![...node.childNodes].some((child) => child.nodeType === 3 && child.textContent.trim())) continue;
      const style = getComputedStyle(node);
      // A value inside its bar stands on the bar.
      const bar = node.matches('text.value-label.inside') && [...node.parentElement.querySelectorAll('rect.bar')]
        .find((rect) => rect.dataset.series === node.dataset.series && rect.dataset.field === node.dataset.field);
      const ground = bar ? parse(getComputedStyle(bar).fill) : behind(node, true);
      const ink = parse(node instanceof SVGElement ? style.fill : style.color);
      texts.push({ what: name(node), ink: over(ink, ground), ground, large: parseFloat(style.fontSize) >= 24 });
    }
    const marks = [];
    const mark = (selector, property) => {
      for (const node of document.querySelectorAll(selector)) {
        if (!shown(node) && node.tagName !== 'line') continue;
        const ground = behind(node);
        marks.push({ what: name(node), ink: over(parse(getComputedStyle(node)[property]), ground), ground,
          hue: node.dataset.color ?? null });
      }
    };
    mark('rect.mark', 'fill');
    mark('circle.mark', 'fill');
    mark('polyline.mark', 'stroke');
    mark('.swatch', 'backgroundColor');
    mark('.meter .fill', 'backgroundColor');
    mark('line.axis, line.tick, line.failed', 'stroke');
    return { texts, marks };
  });
}

function luminance({ r, g, b }) {
  const linear = (value) => {
    const c = value / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

function ratio(a, b) {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}

function hue({ r, g, b }) {
  const max = Math.max(r, g, b), min = Math.min(r, g, b), d = max - min;
  if (d === 0) return null;
  const h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return (h * 60 + 360) % 360;
}

function assertContrast({ texts, marks }, what) {
  assert.ok(texts.length > 100 && marks.length > 30, `${what}: ${texts.length} texts, ${marks.length} marks`);
  const low = [
    ...texts.filter((text) => ratio(text.ink, text.ground) < (text.large ? 3 : 4.5)),
    ...marks.filter((one) => ratio(one.ink, one.ground) < 3),
  ].map((one) => `${one.what}: ${ratio(one.ink, one.ground).toFixed(2)}`);
  assert.deepEqual(low, [], what);
}

test('light and dark: every text 4.5:1 and every chart mark 3:1 against its ground, each chart colour its hue', async () => {
  publish(DRIVES);   // a drive in the warning colour
  for (const colorScheme of ['light', 'dark']) {
    const seen = await openPage('refresh=600', { colorScheme, history: saveText(hourOfHistory(Date.now()), SERVER_NAME) });
    assert.equal(await seen.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'light dark');
    if (colorScheme === 'dark') await seen.screenshot({ path: path.join(output, 'admin-page-dark.png'), fullPage: true });
    await seen.$$eval('details.values', (all) => all.forEach((details) => { details.open = true; }));
    await seen.waitForFunction(() => document.querySelector('#chart-history details.values tbody').rows.length > 0);
    const shown = await colours(seen);
    assertContrast(shown, colorScheme);
    // The documents' colours, lighter or darker, keep their hue.
    const charted = shown.marks.filter((one) => one.hue);
    assert.ok(charted.length > 20);
    for (const one of charted) {
      const asked = hue({ ...Object.fromEntries(['r', 'g', 'b'].map((key, i) => [key, Number(one.hue.match(/\d+/g)[i])])) });
      assert.ok(Math.abs(hue(one.ink) - asked) < 3, `${one.what}: ${hue(one.ink)} for ${asked}`);
    }
    // Greyed, the kept data still stands out.
    await seen.route('**/cgi-bin/tvstat', (route) => route.continue({ url: `${server.url}cgi-bin/tvstat-500` }));
    await refreshNow(seen);
    assert.deepEqual((await status(seen)).stale, PARTS);
    assertContrast(await colours(seen), `${colorScheme}, greyed`);
    await seen.context().close();
  }
  publish(SAMPLE);
});

test('axe finds no violation in light and dark, every value table open, nor while failing', async () => {
  for (const colorScheme of ['light', 'dark']) {
    const scanned = await openPage('refresh=600', { colorScheme });
    await scanned.$$eval('details.values', (all) => all.forEach((details) => { details.open = true; }));
    await scanned.waitForFunction(() => document.querySelector('#chart-history details.values tbody').rows.length > 0);
    // Evaluated by the test, not added as a script tag, which the page's policy refuses.
    await scanned.evaluate(fs.readFileSync(axeScript, 'utf8'));
    const scan = () => scanned.evaluate(async () => (await window.axe.run(document)).violations
      .map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target.join(' ')).join(', ')}`));
    assert.deepEqual(await scan(), [], colorScheme);
    await scanned.route('**/cgi-bin/tvstat', (route) => route.continue({ url: `${server.url}cgi-bin/tvstat-500` }));
    await refreshNow(scanned);
    assert.deepEqual(await scan(), [], `${colorScheme}, failing`);
    await scanned.context().close();
  }
});

test('an hour of history that the tab kept draws on a time axis of round minutes', async () => {
  publish(DRIVES);
  const kept = hourOfHistory(Date.now());
  assert.equal(kept.length, 719);
  const hour = await openPage('refresh=5', { history: saveText(kept, SERVER_NAME) });
  await hour.selectOption('#period', '0');
  await idle(hour);
  const shown = await history(hour);
  // The kept points and the page's own first refresh: the capacity of an hour at 5 s is 721.
  assert.equal(shown.rows.length, 720);
  assert.deepEqual(shown.rows[0].slice(1), ['11', '3']);
  assert.deepEqual(shown.rows.slice(1).map((row) => row.slice(1)), kept.slice().reverse().map(({ values }) =>
    (values ? [String(values.Total.Per1Minute), String(values.Peak.Per1Minute)] : ['no data', 'no data'])));
  // Two runs each: before and after the half minute without statistics, the live point joined to the kept ones.
  assert.deepEqual(shown.lines.map(([series, tag, values]) => [series, tag, values.split(' ').length]),
    [['Total', 'polyline', 300], ['Total', 'polyline', 414], ['Peak', 'polyline', 300], ['Peak', 'polyline', 414]]);
  assert.equal(shown.failed, 6);
  assert.deepEqual(shown.outside, []);
  const steps = shown.times.slice(1).map(([t], i) => t - shown.times[i][0]);
  assert.ok(shown.times.length >= 4 && shown.times.every(([, text]) => /^\d\d:\d\d$/.test(text)), JSON.stringify(shown.times));
  assert.ok(steps.every((step) => step === steps[0] && step >= 5 * MINUTE), String(steps));
  assert.match(shown.summary, /, 720 refreshes, 6 failed\. Total per minute: latest 11, highest \d+; Peak per minute: latest 3, highest \d+\.$/);
  await hour.$eval('#chart-history details.values', (details) => { details.open = false; });
  await hour.screenshot({ path: path.join(output, 'admin-page.png'), fullPage: true });
  await hour.context().close();
  publish(SAMPLE);
});

test('at a phone\'s width nothing runs off the page and the charts keep their text size', async () => {
  const phone = await openPage('refresh=600', { viewport: { width: 390, height: 844 }, history: saveText(hourOfHistory(Date.now()), SERVER_NAME) });
  await idle(phone);
  const layout = await phone.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    drives: [document.getElementById('drives').getBoundingClientRect().right, document.querySelector('.drives').getBoundingClientRect().right],
    charts: [...document.querySelectorAll('.plot svg')].map((svg) =>
      [svg.getBoundingClientRect().width, Number(svg.getAttribute('width')), svg.parentElement.clientWidth]),
    font: getComputedStyle(document.querySelector('.plot text')).fontSize,
  }));
  assert.ok(layout.page <= 390, `page ${layout.page}`);
  assert.ok(layout.drives[0] <= layout.drives[1], `drives ${layout.drives}`);
  // Drawn at the size shown: no chart is shrunk to fit, a wide one scrolls in its place.
  for (const [shown, drawnWidth, room] of layout.charts) {
    assert.equal(shown, drawnWidth);
    assert.ok(drawnWidth >= room - 1, `${drawnWidth} for ${room}`);
  }
  assert.equal(layout.font, '11px');
  // The one chart too wide for a phone scrolls, also from the keyboard.
  assert.deepEqual(await phone.$$eval('.plot', (plots) => plots.map((plot) =>
    [plot.parentElement.id, plot.getAttribute('role'), plot.tabIndex])),
  [['chart-requests', null, -1], ['chart-history', null, -1], ['chart-commands', 'region', 0]]);
  for (const id of ['chart-requests', 'chart-commands']) assertLabelled(await valueLabels(id, phone), `${id} on a phone`);
  await phone.screenshot({ path: path.join(output, 'admin-page-phone.png'), fullPage: true });
  await phone.context().close();
  assert.deepEqual(pageErrors, []);
});
