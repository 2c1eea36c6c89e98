#!/usr/bin/env bash
# A private PostgreSQL server for the tests, the demo and the bench: a fresh data folder,
# reached through a socket in that folder, and over TLS on 127.0.0.1 (a free port) by the
# reading role with a password, checked against a certificate authority made at start.
#
#   with-postgres.sh start DIR     initialise DIR, start the server, create the sample
#                                  database "kwdemo", a role "kwwriter" that owns it and a
#                                  role "kwreader" that can only select (neither may end
#                                  other sessions or take session locks); writes the
#                                  connection URLs to DIR/writer.url and DIR/reader.url,
#                                  the reader's over TLS (verify-full) to DIR/tls.url; the
#                                  authority's certificate is DIR/tls/ca.crt, another
#                                  authority's (which signed nothing here) DIR/tls/other-ca.crt
#   with-postgres.sh stop DIR      stop the server of DIR (nothing to do if none runs)
#   with-postgres.sh run DIR CMD...   start, run CMD with KW_PG_DIR, KW_PG_URL (reader) and
#                                  KW_PG_WRITER_URL set, stop; exits with CMD's status
#
# As root the server runs as the unprivileged "postgres" user.
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ]; then
  echo "with-postgres: no PostgreSQL server installed (run scripts/setup.sh)" >&2
  exit 1
fi

as_server() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

psql_admin() {
  "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$sock" -p $port -U kwadmin "$@"
}

start() {
  stop
  # The server's files live in a short private folder under /tmp, and DIR links to it: the
  # "postgres" user may not be able to reach a checkout under a private home, and a socket
  # path under a deep checkout may be longer than the system allows.
  if [ -L "$dir" ]; then rm -rf "$(readlink -f "$dir")"; fi
  rm -rf "$dir"
  ln -s "$(mktemp -d /tmp/kw-pg.XXXXXX)" "$dir"
  dir=$(readlink -f "$dir")
  sock=$dir/sock
  [ "$(id -u)" = 0 ] && chown postgres: "$dir"
  as_server "$bindir/initdb" -D "$dir/data" -U kwadmin --auth=trust --locale=C --encoding=UTF8 \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  as_server mkdir -p "$dir/sock" "$dir/tls"
  chmod 700 "$dir/sock" "$dir/tls"
  make_certificates
  # Local sockets as before; over TCP only TLS, only the reading role, with its password.
  as_server tee "$dir/data/pg_hba.conf" >/dev/null <<'HBA'
local all all trust
hostssl all kwreader 127.0.0.1/32 scram-sha-256
HBA
  local tries=0
  until as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='127.0.0.1' -c unix_socket_directories='$dir/sock' -p $port -c fsync=off \
        -c ssl=on -c ssl_cert_file='$dir/tls/server.crt' -c ssl_key_file='$dir/tls/server.key'" \
    start >/dev/null; do
    # Another server may have taken the port between the look and the start.
    tries=$((tries + 1))
    if [ $tries -ge 5 ]; then cat "$dir/server.log" >&2; exit 1; fi
    pick_port
  done
  local password
  password=$(openssl rand -hex 16)
  psql_admin -d postgres <<SQL
CREATE ROLE kwwriter LOGIN;
CREATE ROLE kwreader LOGIN PASSWORD '$password';
ALTER ROLE kwreader SET default_transaction_read_only = on;
CREATE DATABASE kwdemo OWNER kwwriter;
SQL
  psql_admin -d kwdemo <<'SQL'
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT ALL ON SCHEMA public TO kwwriter;
GRANT USAGE ON SCHEMA public TO kwreader;
ALTER DEFAULT PRIVILEGES FOR ROLE kwwriter IN SCHEMA public GRANT SELECT ON TABLES TO kwreader;
-- What the server refuses a reading role (appserver/README.md): ending or cancelling other
-- sessions, session-wide advisory locks.
DO $$
DECLARE f regprocedure;
BEGIN
  FOR f IN SELECT p.oid::regprocedure FROM pg_proc p
            WHERE p.proname IN ('pg_terminate_backend', 'pg_cancel_backend', 'pg_advisory_lock',
                                'pg_advisory_lock_shared', 'pg_try_advisory_lock',
                                'pg_try_advisory_lock_shared') LOOP
    EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f);
  END LOOP;
END $$;
SQL
  echo "postgresql://kwwriter@/kwdemo?host=$dir/sock&port=$port" >"$dir/writer.url"
  echo "postgresql://kwreader@/kwdemo?host=$dir/sock&port=$port" >"$dir/reader.url"
  (umask 077; echo "postgresql://kwreader:$password@localhost:$port/kwdemo?sslmode=verify-full&sslrootcert=$dir/tls/ca.crt" >"$dir/tls.url")
}

# A free TCP port on 127.0.0.1; the local socket's file takes its number too.
pick_port() {
  while :; do
    port=$((20000 + RANDOM % 30000))
    [ -z "$(ss -Hltn "sport = :$port" 2>/dev/null)" ] && return
  done
}

# A certificate authority, the server's certificate for "localhost" signed by it, and a
# second authority that signed nothing here; the keys readable by the server alone.
make_certificates() {
  local t=$dir/tls
  for ca in ca other-ca; do
    as_server openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
      -subj "/CN=kw test $ca" -addext basicConstraints=critical,CA:TRUE \
      -addext keyUsage=critical,keyCertSign,cRLSign -keyout "$t/$ca.key" -out "$t/$ca.crt" 2>/dev/null
  done
  as_server openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost \
    -keyout "$t/server.key" -out "$t/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' | as_server tee "$t/server.ext" >/dev/null
  as_server openssl x509 -req -in "$t/server.csr" -CA "$t/ca.crt" -CAkey "$t/ca.key" -CAcreateserial \
    -days 30 -extfile "$t/server.ext" -out "$t/server.crt" 2>/dev/null
  as_server chmod 600 "$t/server.key" "$t/ca.key" "$t/other-ca.key"
}

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
  fi
}

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: with-postgres.sh start|stop DIR | run DIR COMMAND..." >&2
  exit 2
fi
mkdir -p "$(dirname "$dir")"
dir=$(cd "$(dirname "$dir")" && pwd)/$(basename "$dir")
if [ -L "$dir" ]; then dir=$(readlink -f "$dir"); fi
sock=$dir/sock
case $cmd in
  start) pick_port; start ;;
  stop) stop ;;
  run)
    shift 2
    pick_port
    start
    trap stop EXIT
    KW_PG_DIR=$dir KW_PG_URL=$(cat "$dir/reader.url") KW_PG_WRITER_URL=$(cat "$dir/writer.url") \
      KW_PG_TLS_URL=$(cat "$dir/tls.url") "$@"
    ;;
  *) echo "with-postgres: unknown command $cmd" >&2; exit 2 ;;
esac
