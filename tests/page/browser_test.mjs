// The administration page in a real browser, behind a real web server that
// runs tvstat on a copy of the sample data directory.
//
// Environment: TVSTAT_EXE (the built program), TVSTAT_FAULT_EXE (its build that
// fails the n-th platform call named by TVSTAT_FAULT), TVSTAT_PAGE_OUTPUT (where
// the screenshots go), CHROMIUM (else `chromium` on PATH).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { findProgram, startWebServer } from './web_server.mjs';
import { saveText } from '../../web/history.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, '../..');
const program = path.resolve(process.env.TVSTAT_EXE ?? path.join(source, 'build/tvstat'));
const faultProgram = path.resolve(process.env.TVSTAT_FAULT_EXE ?? path.join(source, 'build/tests/tvstat_fault'));
const output = path.resolve(process.env.TVSTAT_PAGE_OUTPUT ?? '.');
const user = { username: 'admin', password: 'page-test' };

const SAMPLE = fs.readFileSync(path.join(source, 'sample/data/statistics.txt'), 'utf8');
const REQUEST_FIELDS = ['Per1Minute', 'Per5Minute', 'Per1Hour', 'Per1Day', 'Total'];
const COMMAND_FIELDS = ['Total', 'CreateDoc', 'DeleteDoc', 'EditDoc', 'Login', 'Navigate', 'OpenAbout',
  'OpenAgent', 'OpenDb', 'OpenDoc', 'OpenElem', 'OpenForm', 'OpenHelp', 'OpenIcon', 'OpenNaviga',
  'OpenServer', 'OpenView', 'ReadForm', 'RequestCert', 'SaveDoc', 'SearcSite', 'SearcView', 'Unknown'];
const NOT_FOUND = 'Statistics are not available: not found';

let work, data, html, server, browser, page;
const pageErrors = [];

// The data directory as the server would have it, with the page installed in
// its HTML folder: tvstat writes srvnam.htm there, and the web server serves it.
function makeSite() {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tvstat-page-'));
  data = path.join(work, 'data');
  html = path.join(data, 'tarvex', 'html');
  fs.mkdirSync(html, { recursive: true });
  fs.writeFileSync(path.join(data, 'statistics.txt'), SAMPLE);
  for (const name of fs.readdirSync(path.join(source, 'web')))
    fs.copyFileSync(path.join(source, 'web', name), path.join(html, name));
  const cgibin = path.join(work, 'cgi-bin');
  fs.mkdirSync(cgibin);
  fs.copyFileSync(program, path.join(cgibin, 'tvstat'));
  fs.copyFileSync(faultProgram, path.join(cgibin, 'tvstat_fault'));
  // Its fifth statistics query fails: the request-rate document stops in its first row.
  fs.writeFileSync(path.join(cgibin, 'tvstat-cut'),
    `#!/bin/sh\nTVSTAT_FAULT=StatQuery:5 exec "${path.join(cgibin, 'tvstat_fault')}"\n`);
  for (const name of ['tvstat', 'tvstat_fault', 'tvstat-cut']) fs.chmodSync(path.join(cgibin, name), 0o755);
  fs.writeFileSync(path.join(work, 'ostrel.ini'), `Directory=${data}\n`);
}

// Replaces the statistics file whole, as the server publishes it.
function publish(text) {
  const file = path.join(data, 'statistics.txt');
  if (text === null) { fs.rmSync(file, { force: true }); return; }
  fs.writeFileSync(file + '.new', text);
  fs.renameSync(file + '.new', file);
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

// Each facility's rows: [name, value] for a pair, ['error', text] for a status.
function table(on = page) {
  return on.$$eval('#statistics tbody', (bodies) => Object.fromEntries(bodies.map((body) => [
    body.id.replace('facility-', ''),
    [...body.rows].slice(1).map((row) => (row.cells[0].classList.contains('error')
      ? ['error', row.cells[0].textContent]
      : [row.cells[0].textContent, row.cells[1].textContent])),
  ])));
}

function chart(id, on = page) {
  return on.$eval(`#${id}`, (figure) => ({
    state: figure.dataset.state,
    error: figure.querySelector('.error')?.textContent ?? null,
    fields: [...figure.querySelectorAll('.x-label')].map((label) => label.textContent),
    grid: [...figure.querySelectorAll('.y-label')].map((label) => label.textContent),
    gridStep: figure.querySelector('svg')?.dataset.gridStep ?? null,
    bars: [...figure.querySelectorAll('rect.bar')].map((bar) =>
      [bar.dataset.series, bar.dataset.field, Number(bar.dataset.value), bar.getAttribute('fill')]),
    legend: [...figure.querySelectorAll('.legend li')].map((entry) =>
      [entry.textContent, getComputedStyle(entry.querySelector('.swatch')).backgroundColor]),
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
function assertLabelled({ chart, bars: shown, labels }, what) {
  for (const [value, label] of shown) assert.equal(label, value, `${what}: the bar of ${value}`);
  const inside = (a) => a.left >= chart.left - 0.5 && a.right <= chart.right + 0.5 &&
    a.top >= chart.top - 0.5 && a.bottom <= chart.bottom + 0.5;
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

const HISTORY_KEY = 'tvstat-requests-history';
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
      const chart = figure.querySelector('svg').getBoundingClientRect(), box = label.getBoundingClientRect();
      return box.left < chart.left || box.right > chart.right;
    }).map((label) => label.textContent),
    summary: figure.querySelector('svg')?.getAttribute('aria-label') ?? null,
  }));
}

function refreshes(on = page) {
  return on.$eval('body', (body) => Number(body.dataset.refreshes ?? 0));
}

const idle = (on = page) => on.waitForFunction(() => !document.body.dataset.refreshing);

// Clicks "Refresh now" and waits until that refresh has been shown; paused,
// so that no refresh under way can have read the file before it changed.
// With `keepFocus`, the button is pressed from a script, so that the focus stays where it is.
async function refreshNow(on = page, { keepFocus = false } = {}) {
  await idle(on);
  const count = await refreshes(on);
  if (keepFocus) await on.$eval('#refresh-now', (button) => button.click());
  else await on.click('#refresh-now');
  await on.waitForFunction((n) => Number(document.body.dataset.refreshes ?? 0) > n, count);
}

// A page in a browser context of its own, so that what one test chose or
// kept (the axis, the history) reaches no other; shown once refreshed.
async function openPage(query = '', { viewport = { width: 1400, height: 1000 }, file = 'index.html', history: kept } = {}) {
  const context = await browser.newContext({ httpCredentials: user, viewport });
  // What an earlier visit of the tab left in its sessionStorage.
  if (kept) await context.addInitScript(([key, text]) => {
    if (!sessionStorage.getItem(key)) sessionStorage.setItem(key, text);
  }, [HISTORY_KEY, kept]);
  const opened = await context.newPage();
  opened.on('pageerror', (error) => pageErrors.push(error.message));
  await opened.goto(`${server.url}/${file}?${query}`);
  await opened.waitForFunction(() => Number(document.body.dataset.refreshes ?? 0) > 0);
  return opened;
}

before(async () => {
  makeSite();
  server = startWebServer({ work, docroot: html, cgibin: path.join(work, 'cgi-bin'),
    ini: path.join(work, 'ostrel.ini'), user, writable: [html] });
  browser = await chromium.launch({
    executablePath: findProgram(process.env.CHROMIUM || 'chromium'),
    args: ['--disable-gpu', '--disable-dev-shm-usage'],
  });
  const context = await browser.newContext({ httpCredentials: user, viewport: { width: 1400, height: 1000 } });
  page = await context.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(`${server.url}/index.html?refresh=1`);
  await page.waitForSelector('#chart-requests[data-state="drawn"] svg');
  await page.waitForSelector('#chart-commands[data-state="drawn"] svg');
  await page.waitForSelector('#server-name[data-state="shown"]');
});

after(async () => {
  await browser?.close();
  server?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('the table shows the statistics file, every byte count also in a readable unit', async () => {
  const total = memoryTotal();
  assert.deepEqual(await table(), {
    Server: [['Server.Name', 'CN=Mail01/O=Acme'], ['Server.Version', '9.0.1'], ['Server.Users', '42']],
    Mem: [['Mem.Free', '536870912 (512.0 MiB)'], ['Mem.Allocated', '1073741824 (1.0 GiB)'],
      ['Mem.Total', `${total} (${readable(total)})`]],
    Disk: [['Disk.C.Free', '21474836480 (20.0 GiB)'], ['Disk.C.Size', '107374182400 (100.0 GiB)']],
  });
});

test('both charts show every field and every index in its colour, on the scale grid', async () => {
  const requests = await chart('chart-requests');
  assert.deepEqual(requests, {
    state: 'drawn', error: null, fields: REQUEST_FIELDS,
    grid: ['0', '3000', '6000', '9000', '12000', '15000'], gridStep: '3000',
    bars: [...bars('Total', 'rgb(255, 0, 0)', REQUEST_FIELDS, [11, 52, 640, 12000, 12345]),
      ...bars('Peak', 'rgb(0, 0, 255)', REQUEST_FIELDS, [3, 9, 80, 700, 0])]
      .sort((a, b) => REQUEST_FIELDS.indexOf(a[1]) - REQUEST_FIELDS.indexOf(b[1])),
    legend: [['Total', 'rgb(255, 0, 0)'], ['Peak', 'rgb(0, 0, 255)']],
  });
  const commands = await chart('chart-commands');
  assert.deepEqual(commands, {
    state: 'drawn', error: null, fields: COMMAND_FIELDS,
    grid: ['0', '1200', '2400', '3600', '4800', '6000'], gridStep: '1200',
    bars: bars('Total', 'rgb(0, 230, 0)', COMMAND_FIELDS, [5000, 410, 25, 380, 150, 300, 2, 12, 520,
      1400, 60, 220, 8, 30, 95, 40, 610, 190, 3, 330, 70, 140, 5]),
    legend: [['Total', 'rgb(0, 230, 0)'], ],
  });
  // Each value is readable without hovering, the small beside the large.
  for (const id of ['chart-requests', 'chart-commands']) assertLabelled(await valueLabels(id), id);
});

test('the server name comes from the page that tvstat wrote', async () => {
  assert.equal(await page.textContent('#server-name'), 'Mail01/Acme');
  assert.match(fs.readFileSync(path.join(html, 'srvnam.htm'), 'utf8'), /Mail01\/Acme/);
  assert.match(await page.textContent('#last-refresh'), /\d/);
});

test('the page refreshes by itself, and not while paused', async () => {
  publish(SAMPLE.replace('Server.Users\t42', 'Server.Users\t43'));
  await page.waitForFunction(() => document.querySelector('#facility-Server').textContent.includes('Server.Users43'),
    null, { timeout: 10000 });

  await page.click('#pause');
  assert.equal(await page.textContent('#refresh-state'), 'Paused');
  assert.equal(await page.textContent('#pause'), 'Resume');
  await idle();
  const count = await refreshes();
  const stamp = await page.textContent('#last-refresh');
  publish(SAMPLE.replace('Server.Users\t42', 'Server.Users\t44'));
  await page.waitForTimeout(3000);  // three periods
  assert.equal(await refreshes(), count);
  assert.equal(await page.textContent('#last-refresh'), stamp);
  assert.deepEqual((await table()).Server[2], ['Server.Users', '43']);

  await page.click('#pause');
  await page.waitForFunction(() => document.querySelector('#facility-Server').textContent.includes('Server.Users44'),
    null, { timeout: 10000 });
});

test('status lines show as errors in place of their part, never as data', async () => {
  await page.click('#pause');
  assert.equal(await page.textContent('#refresh-state'), 'Paused');
  // A facility that the file lacks: that part alone.
  publish(SAMPLE.split('\n').filter((line) => !line.startsWith('Disk.')).join('\n'));
  await refreshNow();
  const partial = await table();
  assert.deepEqual(partial.Disk, [['error', 'Error retrieving statistics']]);
  assert.equal(partial.Server.length, 3);
  assert.equal((await chart('chart-requests')).state, 'drawn');

  // No statistics file at all: every part.
  publish(null);
  await refreshNow();
  assert.deepEqual(await table(), {
    Server: [['error', NOT_FOUND]], Mem: [['error', NOT_FOUND]], Disk: [['error', NOT_FOUND]],
  });
  for (const id of ['chart-requests', 'chart-commands']) {
    const shown = await chart(id);
    assert.deepEqual([shown.state, shown.error, shown.bars, shown.legend], ['error', NOT_FOUND, [], []], id);
  }
  assert.equal(await page.textContent('#server-name'), NOT_FOUND);
  assert.equal(await page.getAttribute('#server-name', 'data-state'), 'error');
  fs.mkdirSync(output, { recursive: true });
  await page.screenshot({ path: path.join(output, 'admin-page-errors.png'), fullPage: true });

  // And back.
  publish(SAMPLE);
  await refreshNow();
  assert.equal((await chart('chart-commands')).state, 'drawn');
  assert.equal((await table()).Disk.length, 2);
  assert.deepEqual(pageErrors, []);
});

test('a chart document cut short by a failed query shows its status and is not drawn', async () => {
  const cut = `${server.url}/cgi-bin/tvstat-cut`;
  await page.route('**/cgi-bin/tvstat', (route) => (route.request().postData() === 'Tarvex.Requests.*'
    ? route.continue({ url: cut }) : route.continue()));
  await refreshNow();
  const requests = await chart('chart-requests');
  assert.deepEqual([requests.state, requests.error, requests.bars, requests.fields],
    ['error', 'Statistics are not available: input/output error', [], []]);
  assert.equal((await chart('chart-commands')).state, 'drawn');
  assert.equal((await table()).Server.length, 3);

  await page.unroute('**/cgi-bin/tvstat');
  await refreshNow();
  assert.equal((await chart('chart-requests')).state, 'drawn');
  assert.deepEqual(pageErrors, []);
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
  assert.deepEqual((await table()).Disk.slice(2), [['Disk.D.Size', '500000000000 (465.7 GiB)'],
    ['Disk.D.Free', '25000000000 (23.3 GiB)'], ['Disk.E.Size', '1000000000 (953.7 MiB)'],
    ['Disk.E.Free', '100000000 (95.4 MiB)']]);
  assert.equal(await page.textContent('#disk-warning'), '90 %');
  // A screen reader hears the warning in words, not the sign.
  const marked = await page.locator('#drives tr[data-drive="D"]').ariaSnapshot();
  assert.match(marked, /- cell "95\.0 % more than 90 % used 95\.0 % used":\s+- text: 95\.0 % more than 90 % used\s+- meter "D used"/, marked);
  assert.doesNotMatch(marked, /!/);

  // The threshold is the page's to set: at 75 % the first drive is marked too, and the third.
  const page75 = fs.readFileSync(path.join(html, 'index.html'), 'utf8')
    .replace('<meta name="tvstat-disk-warning" content="90">', '<meta name="tvstat-disk-warning" content="75">');
  assert.match(page75, /content="75"/);
  fs.writeFileSync(path.join(html, 'index-75.html'), page75);
  const other = await openPage('refresh=600', { file: 'index-75.html' });
  assert.deepEqual((await drives(other)).map(({ cells, warning }) => [cells[0], warning]),
    [['C', true], ['D', true], ['E', true]]);
  assert.equal(await other.textContent('#disk-warning'), '75 %');
  await other.context().close();

  // Without the facility, its status stands in place of the drives.
  publish(SAMPLE.split('\n').filter((line) => !line.startsWith('Disk.')).join('\n'));
  await refreshNow();
  assert.deepEqual(await drives(), [{ cells: ['Error retrieving statistics'], warning: false, meter: null }]);
  publish(SAMPLE);
  await refreshNow();
  assert.equal((await drives()).length, 1);
});

test('the request rate has a linear and a logarithmic axis, the choice kept across refreshes and reloads', async () => {
  const axisPage = await openPage('refresh=600');
  const axis = (id) => axisPage.$eval(`#${id} svg`, (svg) => ({
    axis: svg.dataset.axis, step: svg.dataset.gridStep ?? null,
    grid: [...svg.querySelectorAll('.y-label')].map((label) => label.textContent),
    // The height on the screen of the bar of 11 requests in the last minute.
    small: svg.querySelector('rect.bar[data-series="Total"][data-field="Per1Minute"]')?.getBoundingClientRect().height,
  }));
  const linear = { axis: 'linear', step: '3000', grid: ['0', '3000', '6000', '9000', '12000', '15000'] };
  const { small: flat, ...shown } = await axis('chart-requests');
  assert.deepEqual(shown, linear);
  assert.ok(flat < 1, `${flat}`);

  // By keyboard: the arrow moves the choice.
  await axisPage.focus('input[name="requests-axis"][value="linear"]');
  await axisPage.keyboard.press('ArrowRight');
  assert.equal(await axisPage.isChecked('input[name="requests-axis"][value="log"]'), true);
  const logarithmic = { axis: 'log', step: null, grid: ['1', '10', '100', '1000', '10000', '100000'] };
  const check = async (what) => {
    const { small, ...now } = await axis('chart-requests');
    assert.deepEqual(now, logarithmic, what);
    assert.ok(small > 40, `${what}: ${small}`);   // log10(11) of five decades of 240 pixels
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

  // A reload keeps the history (sessionStorage) and adds its own refresh to it.
  await rates.reload();
  await rates.waitForFunction(() => document.querySelector('#chart-history').dataset.points === '7');
  const reloaded = await history(rates);
  assert.deepEqual(reloaded.rows.slice(1), shown.rows);
  assert.deepEqual(reloaded.rows[0].slice(1), ['25', '6']);
  assert.equal(reloaded.failed, 2);
  await rates.context().close();
  publish(SAMPLE);
});

test('keyboard and screen reader: every control is reached by Tab, every chart has a text alternative', async () => {
  const reader = await openPage('refresh=600');
  const reached = [];
  for (let i = 0; i < 6; i++) {
    await reader.keyboard.press('Tab');
    reached.push(await reader.evaluate(() => {
      const node = document.activeElement;
      return node.id || (node.name ? `${node.name}=${node.value}` : node.textContent.trim());
    }));
  }
  assert.deepEqual(reached, ['pause', 'refresh-now', 'requests-axis=linear', 'Values as a table',
    'Values as a table (1 refresh)', 'Values as a table']);

  // The chart's values open from the keyboard, and stay open across a refresh.
  await reader.focus('#chart-requests summary');
  await reader.keyboard.press('Enter');
  const values = () => reader.$$eval('#chart-requests details.values tr', (rows) =>
    rows.map((row) => [...row.cells].map((cell) => cell.textContent)));
  const expected = [['', ...REQUEST_FIELDS], ['Total', '11', '52', '640', '12000', '12345'], ['Peak', '3', '9', '80', '700', '0']];
  assert.deepEqual(await values(), expected);
  await refreshNow(reader, { keepFocus: true });
  // Still open, and still where the keyboard was.
  assert.deepEqual(await reader.$eval('#chart-requests details.values', (node) =>
    [node.open, document.activeElement === node.querySelector('summary')]), [true, true]);
  assert.deepEqual(await values(), expected);

  // What a screen reader is given.
  for (const [id, name] of [['chart-requests', /^Request rate, linear axis$/], ['chart-commands', /^Commands, linear axis$/],
    ['chart-history', /^Requests per minute\. From \d\d:\d\d:\d\d to \d\d:\d\d:\d\d, 2 refreshes\. Total per minute: latest 11/]])
    assert.match(await reader.getAttribute(`#${id} svg`, 'aria-label'), name, id);
  const drivesTree = await reader.locator('#drives').ariaSnapshot();
  assert.match(drivesTree, /rowheader "C"\s+- cell "80\.0 % 80\.0 % used":\s+- text: 80\.0 %\s+- meter "C used"/, drivesTree);
  assert.match(await reader.locator('.axis-choice').ariaSnapshot(), /group "Axis"[\s\S]*radio "Linear" \[checked\][\s\S]*radio "Logarithmic"/);
  await reader.context().close();
});

test('an hour of history that the tab kept draws on a time axis of round minutes', async () => {
  publish(DRIVES);
  const kept = hourOfHistory(Date.now());
  assert.equal(kept.length, 719);
  const hour = await openPage('refresh=5', { history: saveText(kept) });
  await hour.click('#pause');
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
});

test('at a phone\'s width nothing runs off the page and the charts keep their text size', async () => {
  const phone = await openPage('refresh=5', { viewport: { width: 390, height: 844 }, history: saveText(hourOfHistory(Date.now())) });
  await phone.click('#pause');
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
  publish(SAMPLE);
  assert.deepEqual(pageErrors, []);
});
