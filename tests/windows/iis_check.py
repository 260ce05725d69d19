#!/usr/bin/env python3
"""The IIS configuration, checked as files (no IIS runs here): the web.config
that the MSI installs, read as XML against the rest of what it installs, its
headers against the one list of docs/deployment.md, and every installed path
and appcmd line that the installed docs/windows.md names.

    iis_check.py SOURCE PACKAGE WORK
      PACKAGE  the folder in which package/build-windows.sh built the MSI
      WORK     a folder of the test's own for the MSI's files, made anew

Each check prints ok or FAIL; the exit status is 1 when one failed, 77 when
there is nothing to check (a failure under CI=true).
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

source, package, work = sys.argv[1], sys.argv[2], sys.argv[3]
failures = 0
msis = glob.glob(f'{package}/tvstat-*-x64.msi')
if not msis or not shutil.which('msiextract'):
    why = 'msiextract is not installed (msitools)' if msis else f'no MSI in {package}: windows.msi_build made none'
    print(f'{why} (CI is true: the test must run)' if os.environ.get('CI') == 'true' else f'SKIPPED: {why}')
    sys.exit(1 if os.environ.get('CI') == 'true' else 77)
msi = msis[0]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)


def check(what, good, detail=''):
    global failures
    print(('ok   ' if good else 'FAIL ') + what + ('' if good else f': {detail}'))
    failures += 0 if good else 1


# --- What the MSI installs below C:\Program Files\tvstat, its own files read ----------
listing = subprocess.run(['msiextract', '-C', work, msi], check=True, capture_output=True, text=True).stdout
installed = {line[len('tvstat/'):].replace('/', '\\') for line in listing.splitlines() if line.startswith('tvstat/')}
installed_folders = {path.rsplit('\\', 1)[0] for path in installed if '\\' in path}
root = f'{work}/tvstat'
check('the MSI installs web\\web.config', 'web\\web.config' in installed, sorted(installed))

config = ET.parse(f'{root}/web/web.config').getroot()
check('web.config is a configuration', config.tag == 'configuration', config.tag)
web_server = config.find('system.webServer')
locations = {location.get('path'): location.find('system.webServer') for location in config.findall('location')}
# The virtual directory on the data directory's HTML folder: not installed, made by the administrator.
virtual = {'html'}
for path in locations:
    check(f'<location path="{path}"> names an installed folder or the virtual directory',
          path in virtual or 'web\\' + path.replace('/', '\\') in installed_folders, sorted(installed_folders))

# --- Handlers: the two programs alone run, each where it is installed ----------------------
cgi = []
for path, section in [('', web_server)] + list(locations.items()):
    handlers = section.find('handlers')
    if handlers is None:
        continue
    check(f'the handlers of "{path}" begin with <clear/>', handlers[0].tag == 'clear',
          [child.tag for child in handlers])
    for handler in handlers.findall('add'):
        modules = handler.get('modules')
        check(f'handler {handler.get("name")}: a static file or a CGI program',
              modules in ('StaticFileModule', 'CgiModule'), modules)
        if modules == 'CgiModule':
            cgi.append((path, handler.get('path')))
            check(f'handler {handler.get("name")}: one file, no wildcard',
                  not re.search(r'[*?]', handler.get('path')), handler.get('path'))
            check(f'handler {handler.get("name")}: run for GET and POST only',
                  handler.get('verb') == 'GET,POST', handler.get('verb'))
            check(f'handler {handler.get("name")}: Execute is needed', handler.get('requireAccess') == 'Execute',
                  handler.get('requireAccess'))
    # Executing is allowed only where the two programs are.
    executes = 'Execute' in (handlers.get('accessPolicy') or '')
    check(f'the handlers of "{path}" allow Execute only beside the programs',
          executes == any(where == path for where, _ in cgi), handlers.get('accessPolicy'))
check('the CGI handlers are exactly the two programs, in cgi-bin',
      sorted(cgi) == [('cgi-bin', 'tvstat-metrics.exe'), ('cgi-bin', 'tvstat.exe')], cgi)
for where, program in cgi:
    check(f'{where}\\{program} is installed', f'web\\{where}\\{program}' in installed, sorted(installed))
server_page = locations['html'].find('handlers').findall('add')
check('the virtual directory html serves srvnam.htm alone',
      [(h.get('path'), h.get('modules')) for h in server_page] == [('srvnam.htm', 'StaticFileModule')],
      [(h.get('path'), h.get('modules')) for h in server_page])
cgi_settings = locations['cgi-bin'].find('cgi')
check("the programs run as the application pool's identity",
      cgi_settings is not None and cgi_settings.get('createProcessAsUser') == 'false',
      None if cgi_settings is None else cgi_settings.attrib)
defaults = [add.get('value') for add in web_server.find('defaultDocument/files').findall('add')]
check('the default document is the installed page', defaults == ['index.html'] and 'web\\index.html' in installed,
      defaults)

# --- The Windows page names what IIS serves -------------------------------------------------
page = open(f'{root}/web/index.html', encoding='utf-8').read()
for name, where in (('tvstat-program', 'cgi-bin/tvstat.exe'), ('tvstat-metrics', 'cgi-bin/tvstat-metrics.exe'),
                    ('tvstat-server-page', 'html/srvnam.htm')):
    named = re.search(rf'<meta name="{name}" content="([^"?]*)', page)
    check(f'the installed page names {where} ({name})', named and named.group(1) == where,
          named and named.group(1))
    folder = where.split('/')[0]
    check(f'{where}: an installed file or the virtual directory',
          'web\\' + where.replace('/', '\\') in installed or folder in virtual)

# --- Authentication and what is never served ----------------------------------------------
authentication = web_server.find('security/authentication')
check('anonymous access is off',
      authentication.find('anonymousAuthentication').get('enabled') == 'false')
check('Windows or Basic authentication is on',
      any(authentication.find(kind) is not None and authentication.find(kind).get('enabled') == 'true'
          for kind in ('windowsAuthentication', 'basicAuthentication')))
rules = [(rule.tag, rule.get('accessType'), rule.get('users')) for rule in web_server.find('security/authorization')]
check('only authenticated users are allowed',
      rules == [('clear', None, None), ('add', 'Deny', '?'), ('add', 'Allow', '*')], rules)
denied = {add.get('fileExtension') for add in web_server.findall('security/requestFiltering/fileExtensions/add')
          if add.get('allowed') == 'false'}
check('.ini and .config are refused', {'.ini', '.config'} <= denied, denied)
hidden = {add.get('segment') for add in web_server.findall('security/requestFiltering/hiddenSegments/add')}
check('web.config is a hidden segment', 'web.config' in hidden, hidden)
for settings in ('web\\cgi-bin\\ostrel.ini', 'web\\cgi-bin\\tvstat-metrics.ini'):
    check(f'{settings} is installed below the application and refused by its extension',
          settings in installed and '.' + settings.rsplit('.', 1)[1] in denied)

# --- The headers: the one list of docs/deployment.md -------------------------------------------
deployment = open(f'{source}/docs/deployment.md', encoding='utf-8').read()
section = deployment.split('## The headers', 1)[1].split('\n## ', 1)[0]
listed = {}
for name, value in re.findall(r'^\| `([A-Za-z-]+)` \| `([^`]+)`', section, re.M):
    listed.setdefault(name, []).append(value)
check('docs/deployment.md lists the headers', {'Content-Security-Policy', 'Cache-Control'} <= set(listed), listed)


def headers(section):
    custom = section.find('httpProtocol/customHeaders')
    return {} if custom is None else {add.get('name'): add.get('value') for add in custom.findall('add')}


everywhere = {name: values[0] for name, values in listed.items() if name != 'Cache-Control'}
check('every answer: the headers listed, Cache-Control apart', headers(web_server) == everywhere,
      headers(web_server))
client_cache = web_server.find('staticContent/clientCache')
check("the page's files: Cache-Control no-cache (DisableCache)",
      'no-cache' in listed['Cache-Control'] and client_cache.get('cacheControlMode') == 'DisableCache')
for path in ('cgi-bin', 'html'):
    check(f'{path}: Cache-Control no-store, nothing else added',
          'no-store' in listed['Cache-Control'] and headers(locations[path]) == {'Cache-Control': 'no-store'},
          headers(locations[path]))
html_cache = locations['html'].find('staticContent/clientCache')
check('srvnam.htm: the page files\' no-cache taken off', html_cache.get('cacheControlMode') == 'NoControl')

# --- docs/windows.md: every installed path it names is installed ----------------------------
windows = open(f'{root}/docs/windows.md', encoding='utf-8').read()
check('docs/windows.md says the IIS steps are checked as files', 'checked as files' in windows)
prefix = 'C:\\Program Files\\tvstat\\'
named = set(re.findall(r'C:\\Program Files\\tvstat\\([A-Za-z0-9_.\\-]+[A-Za-z0-9_])', windows))
check('docs/windows.md names installed paths', len(named) >= 3, named)
for path in sorted(named):
    check(f'docs/windows.md: {prefix}{path} is installed', path in installed or path in installed_folders,
          'not in the MSI')
for section_name in ('handlers', 'cgi', 'anonymousAuthentication', 'windowsAuthentication',
                     'basicAuthentication'):
    check(f'docs/windows.md unlocks {section_name}', re.search(rf'appcmd unlock config .*{section_name}', windows),
          'no appcmd unlock line')
for program in ('tvstat.exe', 'tvstat-metrics.exe'):
    check(f'docs/windows.md allows {program} in the CGI restriction list',
          f"isapiCgiRestriction /+\"[path='{prefix}web\\cgi-bin\\{program}'," in windows, 'no appcmd line')
print(f'{failures} failures' if failures else 'All checks passed.')
sys.exit(1 if failures else 0)
