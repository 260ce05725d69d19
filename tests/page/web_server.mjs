// A lighttpd for the browser test: the page's folder at /, tvstat at
// /cgi-bin/tvstat behind HTTP Basic authentication, on 127.0.0.1 and a free port.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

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

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function config({ port, docroot, cgibin, ini, users, state }) {
  return `server.modules = ("mod_alias", "mod_auth", "mod_authn_file", "mod_setenv", "mod_cgi")
server.bind = "127.0.0.1"
server.port = ${port}
server.document-root = "${docroot}"
server.errorlog = "${state}/error.log"
server.upload-dirs = ("${state}")
index-file.names = ("index.html")
mimetype.assign = (".html" => "text/html", ".htm" => "text/html", ".js" => "text/javascript",
                   ".css" => "text/css", ".json" => "application/json")
auth.backend = "plain"
auth.backend.plain.userfile = "${users}"
alias.url = ("/cgi-bin/" => "${cgibin}/")
$HTTP["url"] =^ "/cgi-bin/" {
  auth.require = ("" => ("method" => "basic", "realm" => "tvstat", "require" => "valid-user"))
  cgi.assign = ("" => "")
  setenv.add-environment = ("OSTREL_INI" => "${ini}")
}
`;
}

// Starts the server; gives { url, stop }. Waits for the port, never a fixed time.
export async function startWebServer({ work, docroot, cgibin, ini, user }) {
  const lighttpd = findProgram(process.env.LIGHTTPD || 'lighttpd');
  if (!lighttpd) throw new Error('lighttpd is not installed');
  const state = path.join(work, 'server');
  fs.mkdirSync(state, { recursive: true });
  const users = path.join(state, 'users');
  fs.writeFileSync(users, `${user.username}:${user.password}\n`, { mode: 0o600 });
  for (let attempt = 1; attempt <= 5; attempt++) {
    const port = await freePort();
    const file = path.join(state, 'lighttpd.conf');
    fs.writeFileSync(file, config({ port, docroot, cgibin, ini, users, state }));
    const child = spawn(lighttpd, ['-D', '-f', file], { stdio: ['ignore', 'ignore', 'pipe'] });
    let console = '';
    child.stderr.on('data', (chunk) => { console += chunk; });
    const exited = new Promise((resolve) => child.once('exit', resolve));
    let gone = false;
    exited.then(() => { gone = true; });
    for (const deadline = Date.now() + 15000; !gone && Date.now() < deadline; await sleep(50)) {
      if (await accepts(port)) {
        return {
          url: `http://127.0.0.1:${port}`,
          async stop() {
            if (gone) return;
            child.kill('SIGTERM');
            const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
            await exited;
            clearTimeout(timer);
          },
        };
      }
    }
    if (!gone) child.kill('SIGKILL');
    await exited;
    const log = console + fs.readFileSync(path.join(state, 'error.log'), { encoding: 'utf8', flag: 'a+' });
    if (!/in use/i.test(log)) throw new Error(`lighttpd did not start:\n${log}`);
  }
  throw new Error('lighttpd found no free port');
}
