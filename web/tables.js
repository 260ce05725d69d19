// The parts of the page that are tables: the statistics of each facility,
// the drives of the Disk facility, and the server's name.

import { html } from './dom.js';
import { config } from './config.js';
import { listing, serverName } from './fetching.js';
import { isByteCount } from './listing.js';
import { numberText, readableBytes } from './format.js';
import { bytesText, driveRows, percentText } from './disks.js';

export const thresholdText = `${Math.round(config.diskWarning * 1000) / 10} %`;

// The server's name as the header shows it, beside the Server.Name row's own form.
let headerName = null;

function serverNameForm(cell) {
  cell.querySelector('.server-form')?.remove();
  if (headerName !== null && headerName !== cell.dataset.value)
    cell.append(' ', html('span', { class: 'unit server-form' }, `(in the header: ${headerName})`));
}

function pairRow({ name, value }) {
  const cell = html('td', {}, numberText(value));
  if (isByteCount(name) && /^\d+$/.test(value)) cell.append(' ', html('span', { class: 'unit' }, `(${readableBytes(value)})`));
  // tvstat adds it to the listing from the operating system: no statistic of the server's.
  if (name === 'Mem.Total') cell.append(html('span', { class: 'origin' }, "this machine's memory and swap, as tvstat computes it"));
  if (name === 'Server.Name') {
    cell.classList.add('server-name');
    cell.dataset.value = value;
    serverNameForm(cell);
  }
  return html('tr', {}, html('th', { scope: 'row' }, name), cell);
}

// The statistics' panel scrolls by itself once it is full: the keyboard can scroll it then.
function scrollable(section) {
  if (section.scrollHeight > section.clientHeight + 1) section.tabIndex = 0;
  else section.removeAttribute('tabindex');
}

function noteRow(text, columns) {
  return html('tr', { class: 'no-data' }, html('td', { colspan: columns }, text));
}

// A facility's rows; `also` a part that shows the same listing otherwise.
export function facilityPart(facility, also = null) {
  const body = document.getElementById(`facility-${facility}`);
  return {
    name: facility,
    marks: [{ element: body, tag: body.rows[0].cells[0] }, ...(also?.marks ?? [])],
    load: () => listing(facility, facility),
    show(items) {
      const rows = items.length ? items.map(pairRow) : [noteRow('no statistics', 2)];
      body.replaceChildren(body.rows[0], ...rows);
      scrollable(body.closest('section'));
      also?.show(items);
    },
    empty() {
      body.replaceChildren(body.rows[0], noteRow('no data yet', 2));
      also?.empty();
    },
  };
}

function driveRow({ drive, size, free, used, share, warning }) {
  const use = html('td', { class: 'share' });
  if (share === null) {
    use.textContent = '—';
  } else {
    const text = percentText(share);
    use.append(html('span', { class: 'percent' }, text));
    // The sign for the eye, the words for a screen reader.
    if (warning) use.append(html('span', { class: 'warning-sign', title: `more than ${thresholdText} used`, 'aria-hidden': 'true' }, '!'),
      html('span', { class: 'visually-hidden' }, ` more than ${thresholdText} used`));
    use.append(html('span', { class: 'meter', role: 'meter', 'aria-label': `${drive} used`, 'aria-valuemin': 0,
      'aria-valuemax': 100, 'aria-valuenow': Math.round(share * 1000) / 10, 'aria-valuetext': `${text} used` },
    html('span', { class: 'fill', style: { width: `${share * 100}%` } })));
  }
  return html('tr', { class: warning ? 'drive warning' : 'drive', dataset: { drive } },
    html('th', { scope: 'row' }, drive), use,
    [used, free, size].map((bytes) => html('td', { class: 'number', title: bytes === null ? null : `${numberText(bytes)} bytes` },
      bytesText(bytes))));
}

// One row per drive of the Disk listing.
export function drivesPart() {
  const table = document.getElementById('drives');
  const section = table.closest('section');
  return {
    marks: [{ element: section, tag: section.querySelector('h2') }],
    show(items) {
      const drives = driveRows(items, config.diskWarning);
      table.tBodies[0].replaceChildren(...(drives.length ? drives.map(driveRow) : [noteRow('no drives', 5)]));
      table.dataset.state = drives.length ? 'shown' : 'empty';
    },
    empty() { table.tBodies[0].replaceChildren(noteRow('no data yet', 5)); },
  };
}

export function serverNamePart() {
  const place = document.getElementById('server-name');
  return {
    name: 'the server name',
    marks: [{ element: place, tag: null }],
    load: serverName,
    show(name) {
      place.replaceChildren(name);
      place.dataset.state = 'shown';
      headerName = name;
      for (const cell of document.querySelectorAll('#facility-Server td.server-name')) serverNameForm(cell);
    },
    empty() { place.replaceChildren('…'); },
  };
}
