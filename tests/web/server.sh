#!/usr/bin/env bash
# Starts and stops a real web server that runs CGI programs, for tests.
#
#   server.sh start KIND STATE DOCROOT CGIBIN INI HTPASSWD
#       KIND      apache-prefork  apache2, prefork MPM, mod_cgi
#                 apache-event    apache2, event MPM, mod_cgid
#                 lighttpd        lighttpd, mod_cgi, mod_auth, mod_setenv
#                 nginx           nginx and fcgiwrap on a unix socket (spawn-fcgi)
#                 busybox         busybox httpd; HTPASSWD must hold $1$ hashes
#                 python          Python's http.server with its CGI handler
#                                 (as python3 -m http.server --cgi), which gives a
#                                 program the client's socket as its input; no
#                                 authentication at all (HTPASSWD unused); a
#                                 request's query must hold '=', or the server
#                                 passes it as an argument. Where Python has
#                                 no such handler, or SOCKET_HOST is 1,
#                                 socket_host.py does the same.
#       STATE     an empty folder for the configuration, the logs and the
#                 server's run-time files (error.log, access.log in it)
#       DOCROOT   served at / as static files, no authentication
#       CGIBIN    served at /cgi-bin/: every file in it runs as a CGI program,
#                 only for a user of HTPASSWD (HTTP Basic authentication)
#       INI       given to the programs as OSTREL_INI
#     Listens on 127.0.0.1 on a free port and returns once the server accepts
#     connections. Prints one line "PORT PID"; PID is the server's main process.
#     Exit status: 0 started, 77 the server or one of its modules is not
#     installed (a message on stderr), 1 it did not start (its log on stderr).
#
#   server.sh stage BUILD ROOT
#     Installs the build into ROOT as the package installs it below / (cmake
#     --install with DESTDIR=ROOT), makes the data directory that ostrel.ini
#     names, with its HTML folder, and points ostrel.ini below ROOT (see
#     "The one change" below).
#
#   server.sh site KIND STATE ROOT [CERT KEY]
#     Starts apache-prefork, apache-event, lighttpd, nginx or busybox with the
#     web-server configuration installed in ROOT (by stage), as an
#     administrator enables it, from a copy of the machine's own configuration
#     tree (/etc/apache2, /etc/lighttpd, /etc/nginx) in STATE/etc:
#       Apache    a2enmod cgid (prefork: cgi) headers, a2enconf serve-cgi-bin
#                 tvstat, the default site off (Debian's tools, on the copy
#                 through APACHE_CONFDIR)
#       lighttpd  lighty-enable-mod tvstat, which enables what the snippet's
#                 first line names (Debian's 10-cgi.conf among them); the
#                 tool knows only /etc/lighttpd, so it runs in a mount
#                 namespace where the copy stands in that place
#       nginx     a server block that includes snippets/tvstat.conf
#       busybox   the example, its users from ROOT/etc/tvstat/htpasswd
#     The main configuration file is Debian's, with only the port, the
#     address, the logs, the run-time files and the user changed.
#     Prints one line "PORT PID PREFIX": PREFIX is the URL path of the page,
#     /tvstat/ (busybox: /). Exit status as for start.
#
#     The one change made to the installed files, and to the distribution's
#     files of the copy that name the CGI folder: every path of the installed
#     layout (/usr/lib/cgi-bin, /usr/share/tvstat, /etc/tvstat,
#     /var/lib/tarvex) gets ROOT in front, and fcgiwrap's socket
#     /run/fcgiwrap.socket becomes STATE/run/fcgiwrap.socket. The port is
#     the main configuration's, as the snippets name none.
#
#     With CERT and KEY (PEM files, as certificate makes them), apache-*,
#     lighttpd and nginx serve HTTPS too, on a second free port of 127.0.0.1,
#     turned on with Debian's own pieces as docs/deployment.md says:
#       Apache    a2enmod ssl, a2ensite default-ssl
#       lighttpd  lighty-enable-mod ssl (package lighttpd-mod-openssl), its
#                 ssl.pemfile and ssl.privkey set to ssl-cert's certificate
#       nginx     "listen ... ssl" and "include snippets/snakeoil.conf" in
#                 the server block
#     and changed in one more way only: ssl-cert's certificate and key
#     (/etc/ssl/certs/ssl-cert-snakeoil.pem, /etc/ssl/private/...key) become
#     CERT and KEY, and port 443 the HTTPS port. Prints "PORT PID PREFIX
#     HTTPS_PORT". Exit status 77 also when the server's TLS module is not
#     installed.
#
#   server.sh certificate FOLDER
#     Makes FOLDER/cert.pem, a self-signed certificate for 127.0.0.1,
#     127.0.0.2, ::1 and localhost, as ssl-cert makes its own, and its key
#     FOLDER/key.pem, readable by the servers' user. Exit status 77 without
#     openssl.
#
#   server.sh debian-apache STATE
#     Starts the system's apache2 with Debian's own configuration in
#     /etc/apache2 (its modules, its conf-enabled, no site) and mod_cgid when
#     no CGI module is enabled; only its port (a free one), its run-time
#     files and its logs are STATE's. Prints "PORT PID". For the package test.
#
#   server.sh stop PID
#     Stops the server of that PID and waits until it is gone.
#
#   server.sh port
#     Prints a port that nothing listens on.
#
#   server.sh user
#     Prints the user that a server started by this script runs as: www-data
#     when started by root (override with WEB_SERVER_USER), else the caller.
#     The folders given to start must be readable by that user; the programs'
#     data that they write must be writable by it.
#
# busybox httpd and python run CGI programs only from cgi-bin below the folder
# they serve: for them DOCROOT/cgi-bin is made a link to CGIBIN while the
# server runs (DOCROOT must hold no cgi-bin of its own). nginx, busybox and
# python run under a shell of this script whose pid is the one printed; it
# stops the server's processes by their pids when it is stopped.
#
# SERVER_PORT, when set, is the port to listen on, in place of a free one.
# Programs are found on PATH and in /usr/sbin; APACHE2, LIGHTTPD, NGINX,
# FCGIWRAP, SPAWN_FCGI, BUSYBOX, PYTHON3 and APACHE_MODULES (the modules
# folder) name others.
set -euo pipefail

die() { printf 'server.sh: %s\n' "$*" >&2; exit 1; }

find_program() {
  local name=$1 override=${2:-}
  if [ -n "$override" ]; then
    if [ -x "$override" ]; then printf '%s\n' "$override"; fi
    return 0
  fi
  PATH="$PATH:/usr/sbin:/usr/local/sbin" command -v "$name" || true
}

server_user() {
  if [ -n "${WEB_SERVER_USER:-}" ]; then printf '%s\n' "$WEB_SERVER_USER"
  elif [ "$(id -u)" = 0 ]; then printf 'www-data\n'
  else id -un
  fi
}

# A port that nothing listens on, below the range of ports that the system
# hands out to outgoing connections; SERVER_PORT when set.
free_port() {
  if [ -n "${SERVER_PORT:-}" ]; then printf '%s\n' "$SERVER_PORT"; return; fi
  other_port ""
}

# other_port AVOID: a free port other than AVOID, whatever SERVER_PORT says.
other_port() {
  local avoid=$1 low=32768 used port tries
  if [ -r /proc/sys/net/ipv4/ip_local_port_range ]; then
    read -r low _ < /proc/sys/net/ipv4/ip_local_port_range
  fi
  [ "$low" -gt 20100 ] || low=60000
  used=$(cat /proc/net/tcp /proc/net/tcp6 2>/dev/null |
    awk '$4 == "0A" { split($2, a, ":"); print a[2] }' || true)
  for tries in $(seq 1 200); do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % (low - 20000)))
    [ "$port" != "$avoid" ] || continue
    if ! grep -qix "$(printf '%04X' "$port")" <<< "$used"; then
      printf '%s\n' "$port"
      return
    fi
  done
  die "no free port found"
}

# PID and the processes below it.
family() {
  # cat, since a process may end between the listing and the read.
  cat /proc/[0-9]*/stat 2> /dev/null | awk -v root="$1" '{
      id = $1; sub(/^.*\) /, ""); split($0, field, " ")
      parent[id] = field[2]
    } END {
      print root; known[root] = 1
      do {
        grew = 0
        for (id in parent)
          if (!(id in known) && (parent[id] in known)) { known[id] = 1; grew = 1; print id }
      } while (grew)
    }'
}

# Whether the process PID (or one below it) listens on PORT and accepts a
# connection there; not some other program that took the same port in the
# meantime.
listens() {
  local pid=$1 port=$2 inodes fd
  if [ -r /proc/net/tcp ] && [ -r "/proc/$pid/fd" ]; then
    inodes=$(awk -v p="$(printf '%04X' "$port")" \
      '$4 == "0A" && toupper($2) ~ (":" p "$") { print $10 }' /proc/net/tcp)
    [ -n "$inodes" ] || return 1
    local found=1 member
    for member in $(family "$pid"); do
      for fd in /proc/"$member"/fd/*; do
        if grep -qx "$(readlink "$fd" 2> /dev/null | sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p')" <<< "$inodes"; then
          found=0
          break 2
        fi
      done
    done
    [ $found = 0 ] || return 1
  fi
  # A connection that opens and closes again at once.
  (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null
}

# Whether the server PID came to listen on PORT within 30 seconds; one that
# did not is ended.
serving() {
  local pid=$1 port=$2 deadline=$((SECONDS + 30))
  while alive "$pid" && ! listens "$pid" "$port"; do
    [ $SECONDS -lt $deadline ] || { kill -TERM "$pid" 2> /dev/null || true; break; }
    sleep 0.05
  done
  alive "$pid" && listens "$pid" "$port"
}

alive() {
  local state
  [ -r "/proc/$1/stat" ] || { kill -0 "$1" 2> /dev/null; return; }
  state=$(sed 's/.*) //' "/proc/$1/stat" 2> /dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# What every Apache configuration here begins with: the server, its logs,
# the MPM, the modules named, the CGI module and the user.
write_apache_head() {
  local mpm=$1 cgi=$2 modules=$3 as_root=$4 user=$5 m
  shift 5
  cat << EOF
ServerRoot "$state"
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile "$state/server.pid"
DefaultRuntimeDir "$state/run"
ErrorLog "$state/error.log"
LogLevel warn
LogFormat "%h %u \"%r\" %>s %b" short
CustomLog "$state/access.log" short
EOF
  for m in "mpm_$mpm" "$@" "$cgi"; do
    printf 'LoadModule %s_module "%s/mod_%s.so"\n' "$m" "$modules" "$m"
  done
  if [ "$as_root" = 1 ]; then
    printf 'User %s\nGroup #%s\n' "$user" "$(id -g "$user")"
  fi
  [ "$cgi" != cgid ] || printf 'ScriptSock "%s/run/cgid.sock"\n' "$state"
}

write_apache_config() {
  write_apache_head "$@" authn_core authn_file authz_core authz_user auth_basic alias env mime
  cat << EOF
TypesConfig /dev/null
AddType text/html .htm .html
AddType text/javascript .js
AddType text/css .css

<Directory />
  AllowOverride None
  Require all denied
</Directory>

DocumentRoot "$docroot"
<Directory "$docroot">
  Require all granted
</Directory>

ScriptAlias /cgi-bin/ "$cgibin/"
<Directory "$cgibin">
  AuthType Basic
  AuthName "tvstat"
  AuthUserFile "$htpasswd"
  Require valid-user
  SetEnv OSTREL_INI "$ini"
</Directory>
EOF
}

write_lighttpd_config() {
  local as_root=$1 user=$2
  cat << EOF
server.modules = ("mod_access", "mod_alias", "mod_auth", "mod_authn_file",
                  "mod_setenv", "mod_cgi", "mod_accesslog")
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$docroot"
server.errorlog = "$state/error.log"
accesslog.filename = "$state/access.log"
server.upload-dirs = ("$state/upload")
mimetype.assign = (".htm" => "text/html", ".html" => "text/html",
                   ".js" => "text/javascript", ".css" => "text/css")
EOF
  if [ "$as_root" = 1 ]; then
    printf 'server.username = "%s"\nserver.groupname = "%s"\n' "$user" "$(id -gn "$user")"
  fi
  cat << EOF

auth.backend = "htpasswd"
auth.backend.htpasswd.userfile = "$htpasswd"
alias.url = ("/cgi-bin/" => "$cgibin/")
\$HTTP["url"] =^ "/cgi-bin/" {
  auth.require = ("" => ("method" => "basic", "realm" => "tvstat", "require" => "valid-user"))
  cgi.assign = ("" => "")
  setenv.add-environment = ("OSTREL_INI" => "$ini")
}
EOF
}

# What every nginx configuration here begins with, up to its server block,
# which the caller writes and closes with the http block.
write_nginx_head() {
  local as_root=$1 user=$2
  printf 'worker_processes 2;\npid "%s/run/nginx.pid";\nerror_log "%s/error.log" warn;\n' \
    "$state" "$state"
  [ "$as_root" != 1 ] || printf 'user %s %s;\n' "$user" "$(id -gn "$user")"
  cat << EOF
events { worker_connections 256; }
http {
  access_log "$state/access.log";
  client_body_temp_path "$state/run/body";
  fastcgi_temp_path "$state/run/fastcgi";
  proxy_temp_path "$state/run/proxy";
  uwsgi_temp_path "$state/run/uwsgi";
  scgi_temp_path "$state/run/scgi";
  client_max_body_size 64m;
  client_body_buffer_size 256k;
  types { text/html htm html; text/javascript js; text/css css; image/svg+xml svg; }
  default_type application/octet-stream;
EOF
}

write_nginx_config() {
  write_nginx_head "$@"
  cat << EOF
  server {
    listen 127.0.0.1:$port;
    root "$docroot";
    location ~ ^/cgi-bin/([^/]+)\$ {
      auth_basic "tvstat";
      auth_basic_user_file "$htpasswd";
      fastcgi_pass unix:$state/run/fcgiwrap.sock;
      fastcgi_param SCRIPT_FILENAME "$cgibin/\$1";
      fastcgi_param SCRIPT_NAME \$fastcgi_script_name;
      fastcgi_param QUERY_STRING \$query_string;
      fastcgi_param REQUEST_METHOD \$request_method;
      fastcgi_param CONTENT_TYPE \$content_type;
      fastcgi_param CONTENT_LENGTH \$content_length;
      fastcgi_param GATEWAY_INTERFACE CGI/1.1;
      fastcgi_param SERVER_PROTOCOL \$server_protocol;
      fastcgi_param REMOTE_ADDR \$remote_addr;
      fastcgi_param REMOTE_USER \$remote_user;
      fastcgi_param SERVER_NAME \$server_name;
      fastcgi_param SERVER_PORT \$server_port;
      fastcgi_param OSTREL_INI "$ini";
    }
  }
}
EOF
}

# busybox httpd protects a path with one line for each user of HTPASSWD.
write_busybox_config() {
  local name hash
  while IFS=: read -r name hash; do
    [ -n "$name" ] && printf '/cgi-bin:%s:%s\n' "$name" "$hash"
  done < "$htpasswd"
  printf '.htm:text/html\n.html:text/html\n.js:text/javascript\n.css:text/css\n'
}

# The one change made to the installed files (see the top): ROOT in front of
# the installed layout's paths, the socket in STATE.
rewrite_paths() {
  local root=$1 state=$2
  sed -e "s#/usr/lib/cgi-bin#$root/usr/lib/cgi-bin#g" \
    -e "s#/usr/share/tvstat#$root/usr/share/tvstat#g" \
    -e "s#/etc/tvstat#$root/etc/tvstat#g" \
    -e "s#/var/lib/tarvex#$root/var/lib/tarvex#g" \
    -e "s#/run/fcgiwrap\.socket#$state/run/fcgiwrap.socket#g"
}

# The one more change for HTTPS (see the top): ssl-cert's certificate and
# key become CERT and KEY.
rewrite_certificate() {
  sed -e "s#/etc/ssl/certs/ssl-cert-snakeoil\.pem#$cert#g" \
    -e "s#/etc/ssl/private/ssl-cert-snakeoil\.key#$key#g"
}

# The machine's configuration tree of a server, copied to TREE, with the
# installed snippet in it where the package installs it, and the one change
# (see the top) made to the snippet and to the distribution's own files that
# name the installed layout (Debian's CGI configuration names the CGI folder).
copy_tree() {
  local system=$1 snippet=$2 file
  [ -d "$system" ] || { echo "server.sh: $system is missing: the server's own configuration is not installed" >&2; exit 77; }
  rm -rf "$tree"
  mkdir -p "$(dirname "$tree")"
  cp -a "$system" "$tree"
  for file in "$tree"/conf-available/*.conf; do
    [ -f "$file" ] && [ ! -L "$file" ] && grep -q '/usr/lib/cgi-bin' "$file" || continue
    rewrite_paths "$root" "$state" < "$file" > "$file.new"
    mv "$file.new" "$file"
  done
  mkdir -p "$tree/$(dirname "$snippet")"
  rewrite_paths "$root" "$state" < "$root/etc/${tree##*/}/$snippet" > "$tree/$snippet"
}

# COMMAND run with the copied tree in the place of the machine's folder
# SYSTEM (a mount namespace of its own), for a tool that knows no other.
in_tree() {
  local system=$1
  shift
  if [ "$(id -u)" = 0 ]; then
    unshare --mount --propagation private sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' \
      sh "$tree" "$system" "$@"
  else
    unshare --map-root-user --mount --propagation private sh -c \
      'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$tree" "$system" "$@"
  fi
}

# Apache: Debian's tree with the snippet enabled as the administrator does it
# (a2enmod, a2enconf; with APACHE_CONFDIR, which Debian's tools read, on the
# copy), the default site off, Debian's serve-cgi-bin.conf on.
prepare_apache_tree() {
  tree=$state/etc/apache2
  copy_tree /etc/apache2 conf-available/tvstat.conf
  mkdir -p "$state/apache2-state" "$state/run/socks"
  local tools=(env APACHE_CONFDIR="$tree" APACHE_STATE_DIRECTORY="$state/apache2-state")
  {
    "${tools[@]}" a2dissite -q 000-default || true
    if [ "$mpm" = prefork ]; then
      "${tools[@]}" a2dismod -q -f mpm_event mpm_worker || true
      "${tools[@]}" a2enmod -q mpm_prefork
    fi
    "${tools[@]}" a2enmod -q "$cgi" headers
    "${tools[@]}" a2enconf -q serve-cgi-bin tvstat
    if [ -n "$cert" ]; then
      "${tools[@]}" a2enmod -q ssl
      "${tools[@]}" a2ensite -q default-ssl
    fi
  } > "$state/tools.log" 2>&1 || { cat "$state/tools.log" >&2; die "a2enmod, a2enconf or a2ensite failed"; }
  [ -z "$cert" ] || cp "$tree/sites-available/default-ssl.conf" "$state/default-ssl.conf.debian"
}

# The ports; with HTTPS, Debian's default-ssl site on the HTTPS port, with
# the test's certificate (its CGI folder is the installed one too).
write_apache_ports() {
  printf 'Listen 127.0.0.1:%s\nServerName 127.0.0.1\n' "$port" > "$tree/ports.conf"
  [ -n "$cert" ] || return 0
  printf 'Listen 127.0.0.1:%s\n' "$https_port" >> "$tree/ports.conf"
  rewrite_paths "$root" "$state" < "$state/default-ssl.conf.debian" | rewrite_certificate |
    sed -e "s#^\(<VirtualHost .*:\)443>#\1$https_port>#" > "$tree/sites-available/default-ssl.conf"
}

# lighttpd: Debian's tree with the snippet enabled by lighty-enable-mod,
# which enables what its first line names; lighttpd.conf keeps all but the
# port, the address, the logs, the run-time files and the user.
prepare_lighttpd_tree() {
  tree=$state/etc/lighttpd
  copy_tree /etc/lighttpd conf-available/50-tvstat.conf
  command -v lighty-enable-mod > /dev/null ||
    { echo "server.sh: lighty-enable-mod is not installed (package lighttpd)" >&2; exit 77; }
  command -v unshare > /dev/null ||
    { echo "server.sh: unshare is not installed (package util-linux)" >&2; exit 77; }
  local enable=(tvstat)
  if [ -n "$cert" ]; then
    [ -f "$tree/conf-available/10-ssl.conf" ] ||
      { echo "server.sh: lighttpd's TLS module is not installed (package lighttpd-mod-openssl)" >&2; exit 77; }
    enable+=(ssl)
  fi
  in_tree /etc/lighttpd lighty-enable-mod "${enable[@]}" > "$state/tools.log" 2>&1 ||
    { cat "$state/tools.log" >&2; die "lighty-enable-mod ${enable[*]} failed"; }
  cp "$tree/lighttpd.conf" "$state/lighttpd.conf.debian"
  [ -z "$cert" ] || cp "$tree/conf-available/10-ssl.conf" "$state/10-ssl.conf.debian"
}

# With HTTPS, Debian's 10-ssl.conf as the administrator sets it (ssl-cert's
# certificate and key), on the HTTPS port of 127.0.0.1.
write_lighttpd_tls() {
  [ -n "$cert" ] || return 0
  sed -e 's#^ssl\.pemfile *=.*#ssl.pemfile = "/etc/ssl/certs/ssl-cert-snakeoil.pem"\nssl.privkey = "/etc/ssl/private/ssl-cert-snakeoil.key"#' \
    -e "s#\"0\.0\.0\.0:443\"#\"127.0.0.1:$https_port\"#" -e '/use-ipv6\.pl/d' \
    "$state/10-ssl.conf.debian" | rewrite_certificate > "$tree/conf-available/10-ssl.conf"
}

write_lighttpd_main() {
  local as_root=$1 user=$2
  sed -e "s#^\(server\.document-root *= *\).*#\1\"$state/docroot\"#" \
    -e "s#^\(server\.upload-dirs *= *\).*#\1( \"$state/upload\" )#" \
    -e "s#^\(server\.errorlog *= *\).*#\1\"$state/error.log\"#" \
    -e "s#^\(server\.pid-file *= *\).*#\1\"$state/run/lighttpd.pid\"#" \
    -e "s#^\(server\.port *= *\).*#\1$port\nserver.bind = \"127.0.0.1\"#" \
    -e '/use-ipv6\.pl/d' \
    -e "s#\"/etc/lighttpd/#\"$tree/#g" \
    "$state/lighttpd.conf.debian" |
    if [ "$as_root" = 1 ]; then
      sed -e "s#^\(server\.username *= *\).*#\1\"$user\"#" \
        -e "s#^\(server\.groupname *= *\).*#\1\"$(id -gn "$user")\"#"
    else
      sed -e '/^server\.username/d' -e '/^server\.groupname/d'
    fi
  # The server's own root leads to the page.
  printf 'url.redirect += ("^/$" => "/tvstat/")\n'
}

# nginx: Debian's tree, with a server block that includes the snippet as the
# documentation says; nginx.conf keeps all but the user, the logs and the
# run-time files, and names the copy's folders.
prepare_nginx_tree() {
  tree=$state/etc/nginx
  copy_tree /etc/nginx snippets/tvstat.conf
  [ -f "$tree/fastcgi_params" ] ||
    { echo "server.sh: /etc/nginx/fastcgi_params is missing (package nginx-common)" >&2; exit 77; }
  rm -f "$tree"/sites-enabled/*
  cp "$tree/nginx.conf" "$state/nginx.conf.debian"
  if [ -n "$cert" ]; then
    rewrite_certificate < "$tree/snippets/snakeoil.conf" > "$tree/snippets/snakeoil.conf.new"
    mv "$tree/snippets/snakeoil.conf.new" "$tree/snippets/snakeoil.conf"
  fi
}

write_nginx_main() {
  local as_root=$1 user=$2
  sed -e "s#^\(pid \).*#\1\"$state/run/nginx.pid\";#" \
    -e "s#^\(error_log \).*#\1\"$state/error.log\" warn;#" \
    -e "s#^\([[:space:]]*access_log \).*#\1\"$state/access.log\";#" \
    -e "s#/etc/nginx/#$tree/#g" \
    "$state/nginx.conf.debian" |
    if [ "$as_root" = 1 ]; then sed -e "s#^user .*#user $user $(id -gn "$user");#"
    else sed -e '/^user /d'
    fi > "$tree/nginx.conf"
  # The run-time files, then the server block as the administrator writes
  # it: the snippet included.
  cat > "$tree/conf.d/tvstat-test-run.conf" << EOF
client_body_temp_path "$state/run/body";
fastcgi_temp_path "$state/run/fastcgi";
proxy_temp_path "$state/run/proxy";
uwsgi_temp_path "$state/run/uwsgi";
scgi_temp_path "$state/run/scgi";
EOF
  local tls=""
  # As the commented lines of Debian's default site say.
  [ -z "$cert" ] || tls="    listen 127.0.0.1:$https_port ssl;
    include snippets/snakeoil.conf;
"
  cat > "$tree/sites-enabled/tvstat-test" << EOF
server {
    listen 127.0.0.1:$port;
$tls    root "$state/docroot";
    client_max_body_size 64m;
    client_body_buffer_size 256k;
    include snippets/tvstat.conf;
}
EOF
}

# The example, then the users of the password file as it says.
write_busybox_site_config() {
  local root=$1 name hash
  rewrite_paths "$root" "$state" < "$root/usr/share/doc/tvstat/examples/busybox-httpd.conf"
  while IFS=: read -r name hash; do
    [ -n "$name" ] && printf '/:%s:%s\n' "$name" "$hash"
  done < "$root/etc/tvstat/htpasswd"
}

# The folder that busybox serves, made of links as the example says.
make_busybox_home() {
  local root=$1 home=$state/home file
  rm -rf "$home"
  mkdir -p "$home/cgi-bin"
  for file in "$root"/usr/share/tvstat/web/*; do ln -s "$file" "$home/"; done
  ln -s "$root/usr/lib/cgi-bin/tvstat" "$root/usr/lib/cgi-bin/tvstat-metrics" "$home/cgi-bin/"
  ln -s "$root/var/lib/tarvex/tarvex/html/srvnam.htm" "$home/srvnam.htm"
}

# The shell that runs the server's processes, one command a line, and stops
# them by their pids: when it is asked to stop, or when one of them ends.
# LINK, when not empty, is removed after them.
write_runner() {
  local link=$1 commands=$2 line
  printf 'pids=()\nstop() {\n  trap "" TERM INT\n  kill -TERM "${pids[@]}" 2> /dev/null\n  wait\n'
  [ -z "$link" ] || printf '  rm -f %q\n' "$link"
  printf '  exit 0\n}\ntrap stop TERM INT\n'
  while IFS= read -r line; do
    [ -z "$line" ] || printf '%s &\npids+=($!)\n' "$line"
  done <<< "$commands"
  printf 'wait -n\nstop\n'
}

# A command line, run as USER when AS_ROOT is 1.
as_user() {
  local as_root=$1 user=$2
  shift 2
  [ "$as_root" = 1 ] && printf 'setpriv --reuid=%q --regid=%q --init-groups ' "$user" "$(id -g "$user")"
  printf '%q ' "$@"
}

# The server of KIND and what it needs, found; exit status 77 when one is missing.
find_server() {
  local m
  case $kind in
    apache-prefork | apache-event)
      program=$(find_program apache2 "${APACHE2:-}")
      [ -n "$program" ] || { echo "server.sh: apache2 is not installed" >&2; exit 77; }
      modules=${APACHE_MODULES:-/usr/lib/apache2/modules}
      mpm=${kind#apache-} cgi=cgi
      [ "$mpm" = event ] && cgi=cgid
      local needed=("mpm_$mpm" authn_core authn_file authz_core authz_user auth_basic alias env mime dir headers "$cgi")
      [ -z "${cert:-}" ] || needed+=(ssl socache_shmcb)
      for m in "${needed[@]}"; do
        [ -f "$modules/mod_$m.so" ] || { echo "server.sh: apache2 module mod_$m is not installed in $modules" >&2; exit 77; }
      done
      ;;
    lighttpd)
      program=$(find_program lighttpd "${LIGHTTPD:-}")
      [ -n "$program" ] || { echo "server.sh: lighttpd is not installed" >&2; exit 77; }
      ;;
    nginx)
      program=$(find_program nginx "${NGINX:-}")
      [ -n "$program" ] || { echo "server.sh: nginx is not installed" >&2; exit 77; }
      fcgiwrap=$(find_program fcgiwrap "${FCGIWRAP:-}")
      [ -n "$fcgiwrap" ] || { echo "server.sh: fcgiwrap is not installed" >&2; exit 77; }
      spawn_fcgi=$(find_program spawn-fcgi "${SPAWN_FCGI:-}")
      [ -n "$spawn_fcgi" ] || { echo "server.sh: spawn-fcgi is not installed" >&2; exit 77; }
      if [ -n "${cert:-}" ] && ! "$program" -V 2>&1 | grep -q -- --with-http_ssl_module; then
        echo "server.sh: this nginx has no TLS module (http_ssl_module)" >&2
        exit 77
      fi
      ;;
    busybox)
      program=$(find_program busybox "${BUSYBOX:-}")
      [ -n "$program" ] && "$program" httpd --help > /dev/null 2>&1 ||
        { echo "server.sh: busybox (with httpd) is not installed" >&2; exit 77; }
      ;;
    python)
      # Started by root, the server runs as its user, who may not reach a
      # python of root's own on PATH.
      program=${PYTHON3:-}
      if [ -z "$program" ]; then
        if [ -x /usr/bin/python3 ]; then program=/usr/bin/python3; else program=$(find_program python3); fi
      fi
      [ -n "$program" ] || { echo "server.sh: python3 is not installed" >&2; exit 77; }
      # Python 3.13 and later have no CGI handler: a host of the tests' own
      # does what it did (also when SOCKET_HOST=1).
      own_host=0
      if [ "${SOCKET_HOST:-}" = 1 ] ||
        ! "$program" -c 'import http.server; http.server.CGIHTTPRequestHandler' 2> /dev/null; then
        own_host=1
        cp "$(dirname "$0")/socket_host.py" "$state/socket_host.py"
      fi
      ;;
    *) die "unknown server kind: $kind" ;;
  esac
}

start() {
  [ $# -eq 6 ] || die "usage: server.sh start KIND STATE DOCROOT CGIBIN INI HTPASSWD"
  mode=start kind=$1 cert="" key=""
  state=$(cd "$2" && pwd) docroot=$(cd "$3" && pwd) cgibin=$(cd "$4" && pwd)
  ini=$5 htpasswd=$6 root=""
  launch
}

site() {
  [ $# -eq 3 ] || [ $# -eq 5 ] || die "usage: server.sh site KIND STATE ROOT [CERT KEY]"
  mode=site kind=$1 cert="" key=""
  state=$(cd "$2" && pwd) root=$(cd "$3" && pwd) docroot="" cgibin=""
  if [ $# -eq 5 ]; then
    [ -f "$4" ] && [ -f "$5" ] || die "no certificate $4 or key $5"
    cert=$(cd "$(dirname "$4")" && pwd)/$(basename "$4") key=$(cd "$(dirname "$5")" && pwd)/$(basename "$5")
    case $kind in apache-* | lighttpd | nginx) ;; *) die "$kind serves no HTTPS here" ;; esac
  fi
  case $kind in
    apache-*) snippet=etc/apache2/conf-available/tvstat.conf ;;
    lighttpd) snippet=etc/lighttpd/conf-available/50-tvstat.conf ;;
    nginx) snippet=etc/nginx/snippets/tvstat.conf ;;
    busybox) snippet=usr/share/doc/tvstat/examples/busybox-httpd.conf ;;
    *) die "no shipped configuration for $kind" ;;
  esac
  [ -f "$root/$snippet" ] || die "$root holds no $snippet: run server.sh stage first"
  ini=$root/etc/tvstat/ostrel.ini
  mkdir -p "$state/docroot"
  launch
}

launch() {
  local modules="" user as_root=0 attempt pid prefix=/ https_port=""
  user=$(server_user)
  [ "$(id -u)" = 0 ] && as_root=1
  find_server
  local link=""
  if [ "$mode" = start ]; then
    case $kind in
      busybox | python)
        link=$docroot/cgi-bin
        [ ! -e "$link" ] || [ -L "$link" ] || die "$docroot holds a cgi-bin of its own"
        ;;
    esac
  else
    [ "$kind" = busybox ] || prefix=/tvstat/
    case $kind in
      apache-*) prepare_apache_tree ;;
      lighttpd) prepare_lighttpd_tree ;;
      nginx) prepare_nginx_tree ;;
    esac
    [ "$kind" = busybox ] && make_busybox_home "$root"
  fi
  mkdir -p "$state/run" "$state/upload"
  if [ "$as_root" = 1 ]; then
    chown "$user" "$state/run" "$state/upload"
    [ ! -d "$state/run/socks" ] || chown "$user" "$state/run/socks"
    chmod 755 "$state"
  fi

  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    [ -z "$cert" ] || https_port=$(other_port "$port")
    : > "$state/error.log"
    : > "$state/access.log"
    # lighttpd opens its logs after it has become the server's user.
    [ "$as_root" = 1 ] && chown "$user" "$state/error.log" "$state/access.log"
    # Made for each attempt: the runner of a failed one removed it.
    [ -z "$link" ] || ln -sfn "$cgibin" "$link"
    # In a session of its own: apache signals its whole process group when it
    # stops, and that group would otherwise be the caller's.
    case $mode-$kind in
      start-apache-*)
        write_apache_config "$mpm" "$cgi" "$modules" "$as_root" "$user" > "$state/server.conf"
        ;;
      site-apache-*) write_apache_ports ;;
      start-lighttpd) write_lighttpd_config "$as_root" "$user" > "$state/server.conf" ;;
      site-lighttpd)
        write_lighttpd_main "$as_root" "$user" > "$tree/lighttpd.conf"
        write_lighttpd_tls
        ;;
      start-nginx) write_nginx_config "$as_root" "$user" > "$state/server.conf" ;;
      site-nginx) write_nginx_main "$as_root" "$user" ;;
      start-busybox) write_busybox_config > "$state/httpd.conf" ;;
      site-busybox) write_busybox_site_config "$root" > "$state/httpd.conf" ;;
    esac
    case $kind in
      apache-*)
        if [ "$mode" = site ]; then
          # Debian's apache2.conf takes these from its envvars.
          setsid env APACHE_RUN_USER="$user" APACHE_RUN_GROUP="$(id -gn "$user")" \
            APACHE_PID_FILE="$state/server.pid" APACHE_RUN_DIR="$state/run" \
            APACHE_LOCK_DIR="$state/run" APACHE_LOG_DIR="$state" LANG=C \
            "$program" -d "$tree" -f "$tree/apache2.conf" -DFOREGROUND \
            < /dev/null > "$state/console.log" 2>&1 &
        else
          setsid "$program" -f "$state/server.conf" -DFOREGROUND < /dev/null > "$state/console.log" 2>&1 &
        fi
        ;;
      lighttpd)
        local main=$state/server.conf
        [ "$mode" = site ] && main=$tree/lighttpd.conf
        setsid "$program" -D -f "$main" < /dev/null > "$state/console.log" 2>&1 &
        ;;
      nginx)
        local owner=()
        [ "$as_root" = 1 ] && owner=(-u "$user" -g "$(id -gn "$user")" -U "$user")
        rm -f "$state/run/fcgiwrap.sock" "$state/run/fcgiwrap.socket"
        local socket=$state/run/fcgiwrap.sock nginx_main=$state/server.conf
        # Debian's nginx.conf loads its modules from below nginx's own prefix.
        local nginx_prefix=(-p "$state")
        # As Debian's fcgiwrap.service runs it (-f): the programs' standard
        # error in nginx's error log.
        local wrap_options=()
        [ "$mode" = site ] && socket=$state/run/fcgiwrap.socket nginx_main=$tree/nginx.conf nginx_prefix=() \
          wrap_options=(-f)
        write_runner "" "$(printf '%q ' "$spawn_fcgi" -n -s "$socket" -M 0600 \
            "${owner[@]}" -- "$fcgiwrap" "${wrap_options[@]}")
$(printf '%q ' "$program" -e "$state/error.log" "${nginx_prefix[@]}" -c "$nginx_main" -g 'daemon off;')" \
          > "$state/runner.sh"
        setsid bash "$state/runner.sh" < /dev/null > "$state/console.log" 2>&1 &
        ;;
      busybox)
        local drop=() home=$docroot realm=tvstat
        [ "$as_root" = 1 ] && drop=(-u "$user:$(id -gn "$user")")
        [ "$mode" = site ] && home=$state/home realm="Tarvex administration"
        write_runner "$link" "$(printf '%q ' env OSTREL_INI="$ini" "$program" httpd -f \
            -p "127.0.0.1:$port" -h "$home" -c "$state/httpd.conf" -r "$realm" "${drop[@]}")" \
          > "$state/runner.sh"
        setsid bash "$state/runner.sh" < /dev/null > "$state/console.log" 2>&1 &
        ;;
      python)
        # The module's own server and CGI handler, with a longer listen queue
        # than its 5, which 16 requests at once overflow (and a client then
        # loses its connection).
        local host=(-c 'import functools, http.server as h, sys
class Server(h.ThreadingHTTPServer):
    request_queue_size = 64
h.test(HandlerClass=functools.partial(h.CGIHTTPRequestHandler, directory=sys.argv[1]),
       ServerClass=Server, port=int(sys.argv[2]), bind="127.0.0.1")' "$docroot" "$port")
        [ "$own_host" = 1 ] && host=("$state/socket_host.py" "$docroot" "$port")
        write_runner "$link" "$(as_user "$as_root" "$user" env OSTREL_INI="$ini" "$program" "${host[@]}")" \
          > "$state/runner.sh"
        setsid bash "$state/runner.sh" < /dev/null > "$state/console.log" 2>&1 &
        ;;
    esac
    pid=$!
    if serving "$pid" "$port" && { [ -z "$https_port" ] || serving "$pid" "$https_port"; }; then
      if [ -n "$https_port" ]; then printf '%s %s %s %s\n' "$port" "$pid" "$prefix" "$https_port"
      elif [ "$mode" = site ]; then printf '%s %s %s\n' "$port" "$pid" "$prefix"
      else printf '%s %s\n' "$port" "$pid"
      fi
      return 0
    fi
    kill -TERM "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    # Another program may have taken the port in the meantime: try another.
    [ -z "${SERVER_PORT:-}" ] || break
    grep -qi 'in use' "$state/error.log" "$state/console.log" 2> /dev/null || break
  done
  {
    echo "server.sh: $kind did not start; its output and log:"
    cat "$state/console.log" "$state/error.log" 2> /dev/null || true
  } >&2
  exit 1
}

# Debian's apache2.conf without its ports and sites, on a port of ours.
write_debian_apache_config() {
  local cgid=""
  [ -e /etc/apache2/mods-enabled/cgi.load ] || [ -e /etc/apache2/mods-enabled/cgid.load ] ||
    cgid='Include mods-available/cgid.load\nInclude mods-available/cgid.conf\n'
  printf 'Listen 127.0.0.1:%s\nServerName 127.0.0.1\n' "$port"
  # A CGI module, as a2enmod would enable it, before the configuration that needs one.
  awk -v cgid="$cgid" '
    /^[[:space:]]*(Include ports\.conf|IncludeOptional sites-enabled\/)/ { next }
    /^[[:space:]]*IncludeOptional conf-enabled\// { printf "%s", cgid }
    { print }' /etc/apache2/apache2.conf
}

debian_apache() {
  [ $# -eq 1 ] || die "usage: server.sh debian-apache STATE"
  state=$(cd "$1" && pwd)
  local program pid attempt user=www-data
  program=$(find_program apache2 "${APACHE2:-}")
  [ -n "$program" ] && [ -f /etc/apache2/apache2.conf ] ||
    { echo "server.sh: apache2 is not installed" >&2; exit 77; }
  mkdir -p "$state/run/socks" "$state/lock"
  chown "$user" "$state/run/socks" "$state/lock"
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    : > "$state/error.log"
    write_debian_apache_config > "$state/apache2.conf"
    setsid env APACHE_RUN_USER=$user APACHE_RUN_GROUP="$(id -gn "$user")" \
      APACHE_PID_FILE="$state/apache2.pid" APACHE_RUN_DIR="$state/run" \
      APACHE_LOCK_DIR="$state/lock" APACHE_LOG_DIR="$state" LANG=C \
      "$program" -d /etc/apache2 -f "$state/apache2.conf" -DFOREGROUND \
      < /dev/null > "$state/console.log" 2>&1 &
    pid=$!
    if serving "$pid" "$port"; then
      printf '%s %s\n' "$port" "$pid"
      return 0
    fi
    kill -TERM "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    grep -qi 'in use' "$state/error.log" "$state/console.log" 2> /dev/null || break
  done
  { echo "server.sh: apache2 did not start; its output and log:"
    cat "$state/console.log" "$state/error.log" 2> /dev/null || true; } >&2
  exit 1
}

# The build installed below ROOT, its configuration pointed there.
stage() {
  [ $# -eq 2 ] || die "usage: server.sh stage BUILD ROOT"
  local build=$1 root data
  mkdir -p "$2"
  root=$(cd "$2" && pwd)
  DESTDIR=$root cmake --install "$build" > "$root.install.log" 2>&1 ||
    { cat "$root.install.log" >&2; die "cmake --install failed"; }
  rm -f "$root.install.log"
  rewrite_paths "$root" "" < "$root/etc/tvstat/ostrel.ini" > "$root/etc/tvstat/ostrel.ini.new"
  mv "$root/etc/tvstat/ostrel.ini.new" "$root/etc/tvstat/ostrel.ini"
  data=$(sed -n 's/^Directory=//p' "$root/etc/tvstat/ostrel.ini")
  case $data in "$root"/*) ;; *) die "ostrel.ini names no data directory below $root: '$data'" ;; esac
  mkdir -p "$data/tarvex/html"
}

# A self-signed certificate for the addresses that the tests use.
certificate() {
  [ $# -eq 1 ] || die "usage: server.sh certificate FOLDER"
  command -v openssl > /dev/null || { echo "server.sh: openssl is not installed" >&2; exit 77; }
  mkdir -p "$1"
  local folder
  folder=$(cd "$1" && pwd)
  # As make-ssl-cert's template: no CA, its names in subjectAltName.
  printf '%s\n' '[req]' 'prompt = no' 'distinguished_name = name' 'x509_extensions = leaf' \
    '[name]' 'commonName = 127.0.0.1' '[leaf]' 'basicConstraints = CA:FALSE' \
    'subjectAltName = IP:127.0.0.1, IP:127.0.0.2, IP:::1, DNS:localhost' > "$folder/openssl.cnf"
  openssl req -config "$folder/openssl.cnf" -new -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
    -nodes -days 7 -keyout "$folder/key.pem" -out "$folder/cert.pem" > "$folder/openssl.log" 2>&1 ||
    { cat "$folder/openssl.log" >&2; die "openssl could not make a certificate"; }
  rm -f "$folder/openssl.log" "$folder/openssl.cnf"
  chmod 600 "$folder/key.pem"
  chmod 644 "$folder/cert.pem"
}

stop() {
  [ $# -eq 1 ] || die "usage: server.sh stop PID"
  local pid=$1 deadline
  case $pid in '' | *[!0-9]*) die "not a process id: $pid" ;; esac
  alive "$pid" || return 0
  kill -TERM "$pid" 2> /dev/null || return 0
  deadline=$((SECONDS + 20))
  while alive "$pid"; do
    if [ $SECONDS -ge $deadline ]; then
      kill -KILL "$pid" 2> /dev/null || true
      break
    fi
    sleep 0.05
  done
}

command=${1:-}
shift || true
case $command in
  start) start "$@" ;;
  site) site "$@" ;;
  stage) stage "$@" ;;
  debian-apache) debian_apache "$@" ;;
  certificate) certificate "$@" ;;
  stop) stop "$@" ;;
  user) server_user ;;
  port) free_port ;;
  *) die "usage: server.sh start|site|stage|debian-apache|certificate|stop|user|port ..." ;;
esac
