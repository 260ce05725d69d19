// The web server of the browser test: lighttpd on 127.0.0.1 and a free port,
// laid out as the package serves the page: the page at /tvstat/, the programs
// at /tvstat/cgi-bin/ and the server-name page at /tvstat/srvnam.htm, all of
// it behind one HTTP Basic realm.
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const harness = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../web/server.sh');
export const PREFIX = '/tvstat';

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

// The user that the server runs as (the harness's rule: www-data under root),
// and { uid, gid } when that is not us.
function serverUser() {
  const name = execFileSync('bash', [harness, 'user'], { encoding: 'utf8' }).trim();
  const uid = Number(execFileSync('id', ['-u', name], { encoding: 'utf8' }));
  const gid = Number(execFileSync('id', ['-g', name], { encoding: 'utf8' }));
  const group = execFileSync('id', ['-gn', name], { encoding: 'utf8' }).trim();
  return uid === process.getuid() ? null : { name, group, uid, gid };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// No inline script or style, nothing from elsewhere.
export const CSP = "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src 'self'";

function config({ port, state, pageDir, html, cgibin, ini, htpasswd, other }) {
  return `server.modules = ("mod_access", "mod_alias", "mod_auth", "mod_authn_file", "mod_setenv", "mod_cgi")
server.bind = "127.0.0.1"
server.port = ${port}
server.document-root = "${state}/empty"
server.errorlog = "${state}/error.log"
server.upload-dirs = ("${state}/upload")
# The tests take programs away and put them back: no second of cached file state.
server.stat-cache-engine = "disable"
index-file.names = ("index.html")
mimetype.assign = (".htm" => "text/html", ".html" => "text/html", ".js" => "text/javascript",
                   ".css" => "text/css", ".svg" => "image/svg+xml")
${other ? `server.username = "${other.name}"\nserver.groupname = "${other.group}"\n` : ''}
auth.backend = "htpasswd"
auth.backend.htpasswd.userfile = "${htpasswd}"
alias.url = ("${PREFIX}/srvnam.htm" => "${html}/srvnam.htm",
             "${PREFIX}/cgi-bin/" => "${cgibin}/",
             "${PREFIX}/" => "${pageDir}/")
$HTTP["url"] =^ "${PREFIX}/" {
  auth.require = ("" => ("method" => "basic", "realm" => "Tarvex administration", "require" => "valid-user"))
  # The policy that the shipped web-server snippets send: the page must work under it.
  setenv.add-response-header = ("Content-Security-Policy" => "${CSP}")
}
$HTTP["url"] =^ "${PREFIX}/cgi-bin/" {
  cgi.assign = ("" => "")
  setenv.add-environment = ("OSTREL_INI" => "${ini}")
}
`;
}

// Starts lighttpd; gives { url (the page's), origin, stop }. `work` and
// everything below it must stay readable by the server's user; `writable`
// lists folders that it writes.
export async function startWebServer({ work, pageDir, html, cgibin, ini, user, writable = [] }) {
  const program = findProgram(process.env.LIGHTTPD || 'lighttpd');
  const state = path.join(work, 'server');
  for (const folder of ['empty', 'upload']) fs.mkdirSync(path.join(state, folder), { recursive: true });
  const htpasswd = path.join(work, 'htpasswd');
  const digest = createHash('sha1').update(user.password).digest('base64');
  fs.writeFileSync(htpasswd, `${user.username}:{SHA}${digest}\n`);
  const other = serverUser();
  if (other) {
    fs.chmodSync(work, 0o755);
    for (const folder of [...writable, state]) fs.chownSync(folder, other.uid, other.gid);
  }
  // A port found free can be taken before lighttpd binds it: a few tries.
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await freePort();
    const file = path.join(state, 'server.conf');
    fs.writeFileSync(file, config({ port, state, pageDir, html, cgibin, ini, htpasswd, other }));
    const server = spawn(program, ['-D', '-f', file], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '', exited = false;
    server.stderr.on('data', (chunk) => { stderr += chunk; });
    const gone = new Promise((resolve) => server.on('exit', () => { exited = true; resolve(); }));
    for (let i = 0; i < 200 && !exited && !(await accepts(port)); i++) await pause(50);
    if (!exited && await accepts(port)) {
      const origin = `http://127.0.0.1:${port}`;
      return {
        origin,
        url: `${origin}${PREFIX}/`,
        stop: async () => {
          if (!exited) process.kill(server.pid, 'SIGTERM');
          await gone;
        },
      };
    }
    if (!exited) { process.kill(server.pid, 'SIGTERM'); await gone; }
    if (!/bind|address already in use/i.test(stderr)) throw new Error(`lighttpd did not start:\n${stderr}`);
  }
  throw new Error('lighttpd found no free port');
}
