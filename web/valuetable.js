// A chart's text alternative: every value in a table behind a disclosure
// that the keyboard opens.

import { html } from './dom.js';

// `columns` the column heads; `rows` [{ head, cells: [text or { text, className }] }],
// each row's head a row header. `corner` heads the column of the row headers.
export function drawValueTable({ summary = 'Values as a table', caption, corner = '', columns, rows }) {
  const head = html('tr', {}, corner === '' ? html('td') : html('th', { scope: 'col' }, corner),
    columns.map((column) => html('th', { scope: 'col' }, column)));
  const body = rows.map(({ head: rowHead, cells }) => html('tr', {},
    html('th', { scope: 'row' }, rowHead),
    cells.map((cell) => (typeof cell === 'object' && cell !== null
      ? html('td', { class: cell.className }, cell.text) : html('td', {}, cell)))));
  return html('details', { class: 'values' }, html('summary', {}, summary),
    html('table', {}, caption ? html('caption', { class: 'visually-hidden' }, caption) : null,
      html('thead', {}, head), html('tbody', {}, body)));
}
