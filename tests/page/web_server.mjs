// The web server of the browser test, started and stopped through the
// project's harness (tests/web/server.sh): the page's folder at /, tvstat at
// /cgi-bin/tvstat behind HTTP Basic authentication, on 127.0.0.1 and a free port.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const harness = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../web/server.sh');

function run(...args) {
  return execFileSync('bash', [harness, ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
}

// The full path of a program on PATH (and in the sbin folders), or null.
export function findProgram(name) {
  if (name.includes('/')) return fs.existsSync(name) ? path.resolve(name) : null;
  const folders = [...(process.env.PATH ?? '').split(':'), '/usr/sbin', '/usr/local/sbin'];
  for (const folder of folders.filter(Boolean)) {
    const candidate = path.join(folder, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      if (fs.statSync(candidate).isFile()) return candidate;
    } catch { /* not here */ }
  }
  return null;
}

// The user that the server runs as, and { uid, gid } when that is not us.
function serverUser() {
  const name = run('user');
  const uid = Number(execFileSync('id', ['-u', name], { encoding: 'utf8' }));
  const gid = Number(execFileSync('id', ['-g', name], { encoding: 'utf8' }));
  return uid === process.getuid() ? null : { name, uid, gid };
}

// Starts lighttpd; gives { url, stop }. `work` and everything below it must
// stay readable by the server's user; `writable` lists folders that it writes.
export function startWebServer({ work, docroot, cgibin, ini, user, writable = [] }) {
  const state = path.join(work, 'server');
  fs.mkdirSync(state, { recursive: true });
  const htpasswd = path.join(work, 'htpasswd');
  const digest = createHash('sha1').update(user.password).digest('base64');
  fs.writeFileSync(htpasswd, `${user.username}:{SHA}${digest}\n`);
  const other = serverUser();
  if (other) {
    fs.chmodSync(work, 0o755);
    for (const folder of writable) fs.chownSync(folder, other.uid, other.gid);
  }
  let started;
  try {
    started = run('start', 'lighttpd', state, docroot, cgibin, ini, htpasswd);
  } catch (error) {
    throw new Error(`the web server did not start (status ${error.status}):\n${error.stderr}`);
  }
  const [port, pid] = started.split(/\s+/);
  return {
    url: `http://127.0.0.1:${port}`,
    stop: () => run('stop', pid),
  };
}
