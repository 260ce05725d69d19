// How old the statistics are, and times and failures as the header and the
// banner say them.

const MINUTE = 60, HOUR = 3600, DAY = 86400;

function plural(count, unit) {
  return `${count} ${unit}${count === 1 ? '' : 's'}`;
}

// An age in words, rounded down to its largest unit: "40 seconds", "3 minutes".
export function ageText(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  if (s < MINUTE) return plural(s, 'second');
  if (s < HOUR) return plural(Math.floor(s / MINUTE), 'minute');
  if (s < DAY) return plural(Math.floor(s / HOUR), 'hour');
  return plural(Math.floor(s / DAY), 'day');
}

// A time of day with its zone, and with its date when it is not the day of `now`.
export function clockText(t, now = Date.now(), locale = undefined) {
  const when = new Date(t), today = new Date(now);
  const sameDay = when.getFullYear() === today.getFullYear() && when.getMonth() === today.getMonth() &&
    when.getDate() === today.getDate();
  const options = { hour: '2-digit', minute: '2-digit', second: '2-digit', timeZoneName: 'short' };
  if (!sameDay) Object.assign(options, { year: 'numeric', month: 'short', day: 'numeric' });
  return new Intl.DateTimeFormat(locale, options).format(when);
}

// The failures of one refresh, [{ part, message }], as one sentence per message.
export function failureText(failures, total) {
  const byMessage = new Map();
  for (const { part, message } of failures) byMessage.set(message, [...(byMessage.get(message) ?? []), part]);
  return [...byMessage].map(([message, parts]) =>
    (parts.length === total ? message : `${message} (${parts.join(', ')})`)).join('; ');
}
