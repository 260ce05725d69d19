// What the page reads from tvstat-metrics's exposition (text format 0.0.4):
// when the server last wrote its statistics, whether they could be read, and
// the version of tvstat.

// Each sample line as { name, labels: { ... }, value }.
export function parseSamples(text) {
  const samples = [];
  for (const line of text.split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const match = /^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})?\s+(\S+)/.exec(line);
    if (!match) continue;
    const labels = {};
    for (const [, key, value] of (match[3] ?? '').matchAll(/([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"/g))
      labels[key] = value.replace(/\\(.)/g, (_, c) => (c === 'n' ? '\n' : c));
    const value = match[4] === '+Inf' ? Infinity : match[4] === '-Inf' ? -Infinity : Number(match[4]);
    samples.push({ name: match[1], labels, value });
  }
  return samples;
}

// { modified (ms since the epoch, or null), up (true, false or null), version (or null) }
export function readMetrics(text) {
  const samples = parseSamples(text);
  const first = (name) => samples.find((sample) => sample.name === name);
  const modified = first('tarvex_statistics_modified_timestamp_seconds');
  const up = first('tarvex_statistics_up');
  const build = first('tvstat_build_info');
  return {
    modified: modified && Number.isFinite(modified.value) && modified.value > 0 ? Math.round(modified.value * 1000) : null,
    up: up ? up.value === 1 : null,
    version: build?.labels.version || null,
  };
}
