// The legend of a chart: a swatch in each series' colour and its name.

import { html } from './dom.js';
import { markStyle } from './colors.js';

// `entries` [{ label, color: { r, g, b } }]
export function drawLegend(entries) {
  return html('ul', { class: 'legend' }, entries.map(({ label, color }) =>
    html('li', {}, html('span', { class: 'swatch mark', style: markStyle(color) }), label)));
}
