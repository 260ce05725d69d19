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
function table() {
  return page.$$eval('#statistics tbody', (bodies) => Object.fromEntries(bodies.map((body) => [
    body.id.replace('facility-', ''),
    [...body.rows].slice(1).map((row) => (row.cells[0].classList.contains('error')
      ? ['error', row.cells[0].textContent]
      : [row.cells[0].textContent, row.cells[1].textContent])),
  ])));
}

function chart(id) {
  return page.$eval(`#${id}`, (figure) => ({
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

function refreshes() {
  return page.$eval('body', (body) => Number(body.dataset.refreshes ?? 0));
}

const idle = () => page.waitForFunction(() => !document.body.dataset.refreshing);

// Clicks "Refresh now" and waits until that refresh has been shown; paused,
// so that no refresh under way can have read the file before it changed.
async function refreshNow() {
  await idle();
  const count = await refreshes();
  await page.click('#refresh-now');
  await page.waitForFunction((n) => Number(document.body.dataset.refreshes ?? 0) > n, count);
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

test('the table shows the statistics file, with the memory total readable', async () => {
  const total = memoryTotal();
  assert.deepEqual(await table(), {
    Server: [['Server.Name', 'CN=Mail01/O=Acme'], ['Server.Version', '9.0.1'], ['Server.Users', '42']],
    Mem: [['Mem.Free', '536870912'], ['Mem.Allocated', '1073741824'], ['Mem.Total', `${total} (${readable(total)})`]],
    Disk: [['Disk.C.Free', '21474836480'], ['Disk.C.Size', '107374182400']],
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
});

test('the server name comes from the page that tvstat wrote', async () => {
  assert.equal(await page.textContent('#server-name'), 'Mail01/Acme');
  assert.match(fs.readFileSync(path.join(html, 'srvnam.htm'), 'utf8'), /Mail01\/Acme/);
  assert.match(await page.textContent('#last-refresh'), /\d/);
  fs.mkdirSync(output, { recursive: true });
  await page.screenshot({ path: path.join(output, 'admin-page.png'), fullPage: true });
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
