#!/usr/bin/env bash
# The Windows ardvik-cli under Wine against a lab server on this side: a real PostgreSQL started
# here on 127.0.0.1 and a free port (as the unprivileged user nobody when run as root), password
# logins over TLS only, with a certificate signed by this test's own CA. A station archive made
# by the Windows program from a journal is pushed through its libpq and Qt's PostgreSQL driver;
# the rows read back with psql equal the station's own (read with sqlite3). A program without
# its driver or its libpq.dll, a password file without the login or with a wrong password, no CA
# file and a certificate of another CA are each said in Russian, naming the Windows file, with
# nothing sent. The Windows `archive query --server` finds what the station's own search finds.
#   windows_lab_server.sh CLI.exe WINE-RUN.sh BIN
# BIN: the build's folder of libpq.dll and OpenSSL's libraries (cmake/WindowsLabServer.cmake).
# Exit 77: no PostgreSQL server binaries here (the test is then skipped).
set -euo pipefail
cli=$1 wine_run=$2 libs_dir=$3
fail() { echo "FAILED: $*" >&2; exit 1; }
unset PGPASSWORD PGPASSFILE  # each push below names its own

pg=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$pg" ] && [ -x "$pg/initdb" ] || { echo "no PostgreSQL server binaries (package postgresql): skipped"; exit 77; }

dir=$(mktemp -d /tmp/ardvik-winlab.XXXXXX)
chmod 711 "$dir"  # the server's owner passes through to its own folder
server=$dir/server station=$dir/station
mkdir -p "$server" "$station"
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  # The server refuses root; a lab's server runs under an account of its own.
  chown "$(id -u nobody):$(id -g nobody)" "$server"
  as_owner=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
fi
stop() {
  [ -f "$server/data/postmaster.pid" ] && "${as_owner[@]}" "$pg/pg_ctl" -D "$server/data" -m immediate -w stop >/dev/null 2>&1
  rm -rf "$dir"
}
trap stop EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'superuser-secret' >"$server/pw"
chown --reference="$server" "$server/pw"
"${as_owner[@]}" "$pg/initdb" -D "$server/data" -U postgres --pwfile="$server/pw" --auth-local=trust \
  --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 \
  || { cat "$dir/initdb.log"; fail "initdb"; }

# The lab's CA, another CA, and the server's certificate for 127.0.0.1 signed by the first.
(
  cd "$server"
  ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.crt -days 2 -subj "/CN=Test lab CA"
  openssl req -x509 "${ec[@]}" -keyout other-ca.key -out other-ca.crt -days 2 -subj "/CN=Other CA"
  openssl req "${ec[@]}" -keyout server.key -out server.csr -subj "/CN=localhost"
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >server.ext
  openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext -out server.crt
  chmod 600 server.key
  chown --reference=. server.key server.crt
) >"$dir/openssl.log" 2>&1 || { cat "$dir/openssl.log"; fail "openssl"; }
printf 'local all all trust\nhostssl all all 127.0.0.1/32 scram-sha-256\n' >"$server/data/pg_hba.conf"
"${as_owner[@]}" "$pg/pg_ctl" -D "$server/data" -l "$server/log" -w -t 60 -o "-p $port -k $server \
  -c listen_addresses=127.0.0.1 -c fsync=off -c ssl=on -c ssl_cert_file=$server/server.crt \
  -c ssl_key_file=$server/server.key" start >/dev/null || { tail -n 30 "$server/log"; fail "pg_ctl start"; }

psql_admin() { "$pg/psql" -X -q -v ON_ERROR_STOP=1 -h "$server" -p "$port" -U postgres "$@"; }
# The README's steps: the owner makes the tables at its first push; the station pushes as its own login.
psql_admin -d postgres >/dev/null <<'SQL'
CREATE ROLE lab LOGIN CREATEROLE PASSWORD 'lab-secret';
CREATE ROLE station1 LOGIN PASSWORD 'station-secret';
CREATE DATABASE ardvik OWNER lab ENCODING 'UTF8' TEMPLATE template0;
SQL

# Paths as the Windows program is given them: on Wine's drive Z:.
win() { local p=${1//\//\\}; echo "Z:$p"; }
# The Windows program's DLL search path: the build's libpq and OpenSSL (the Windows Qt's own
# folder is added by wine-run.sh).
with_libs=$(win "$libs_dir") search=$with_libs
# The Windows program, its standard output and error apart; the station's zone as in the
# station's own tests (a Windows program takes the zone Wine is started with).
run_cli() {
  local exe=$1
  shift
  WINEPATH=$search TZ=Europe/Moscow bash "$wine_run" "$exe" archive "$@" >"$dir/out" 2>"$dir/err" && code=0 || code=$?
}

# Settings as a station has them, in the code page of Tarvo2.Ini: USER CA-FILE (none when empty) INI.
settings() {
  printf '[Archive]\r\nHost=127.0.0.1\r\nPort=%s\r\nDatabase=ardvik\r\nUser=%s\r\nStation=Линия 1\r\nSslRootCert=%s\r\n' \
    "$port" "$1" "${2:+$(win "$2")}" | iconv -f UTF-8 -t CP1251 >"$3"
}
server_rows() { psql_admin -d ardvik -At -c 'SELECT count(*) FROM ardvik_rows'; }

# The owner's first push, from a station with nothing to send, makes the tables and the group.
settings lab "$server/ca.crt" "$station/owner.ini"
PGPASSWORD=lab-secret run_cli "$cli" push --db "$(win "$station/owner.sqlite")" --ini "$(win "$station/owner.ini")"
[ "$code" -eq 0 ] || fail "the owner's first push: exit $code: $(cat "$dir/out" "$dir/err")"
[ "$(server_rows)" = 0 ] || fail "the owner's first push sent rows"
psql_admin -d postgres -c 'GRANT ardvik_stations TO station1' >/dev/null

# A journal of four measurements as Tarvo2 writes one (31 cells a line, code page 1251, CR LF,
# the entry row last), names with quotes, a backslash and letters outside Latin-1.
journal=$station/journal.txt
line() {
  local cells=("$1" "$2" "$3" 1 "20,00" "$4" "" "" "0,99820") i
  for ((i = ${#cells[@]}; i < 31; i++)); do cells+=(""); done
  local IFS=$'\t'
  printf '%s\r\n' "${cells[*]}"
}
{
  line 'Пиво «Жигулёвское»' 07.03.2026 09:00:00 4,50
  line 'Квас "хлебный" \ №2' 07.03.2026 09:05:30 1,20
  line 'ПИВО тёмное' 16.04.2026 10:00:00 5,25
  line 'Сидр' 17.04.2026 23:59:59 6,00
  printf '\t%.0s' {1..30}
  printf '\r\n'
} | iconv -f UTF-8 -t CP1251 >"$journal"
db=$station/archive.sqlite
ini=$station/Tarvo2.Ini
settings station1 "$server/ca.crt" "$ini"
run_cli "$cli" import "$(win "$journal")" --db "$(win "$db")" --station 'Линия 1' --ini "$(win "$ini")"
[ "$code" -eq 0 ] || fail "import: exit $code: $(cat "$dir/err")"
grep -q 'измерений 4, добавлено 4$' "$dir/out" || fail "import: $(cat "$dir/out" "$dir/err")"

# The same program without the driver beside it (the Windows Qt has none of its own).
bare=$dir/bare
mkdir -p "$bare"
cp "$cli" "$bare/"
# The station's password from a password file, as libpq on Windows reads one; one without the
# station's login, one with another password.
pass=$station/pgpass.conf no_pass=$station/other-pgpass.conf wrong_pass=$station/wrong-pgpass.conf
printf '127.0.0.1:%s:ardvik:station1:station-secret\r\n' "$port" >"$pass"
printf '127.0.0.1:%s:ardvik:station2:station-secret\r\n' "$port" >"$no_pass"
printf '127.0.0.1:%s:ardvik:station1:not-the-secret\r\n' "$port" >"$wrong_pass"
where="сервер архива 127.0.0.1:$port"
# name | program | its DLL search path | password file | CA file | exit | in the error output | rows on the server after
cases=(
  "without the driver|$bare/ardvik-cli.exe|$with_libs|$pass|$server/ca.crt|1|нет драйвера PostgreSQL для Qt (файл sqldrivers\\qsqlpsql.dll рядом с программой)|0"
  "the driver without libpq.dll|$cli||$pass|$server/ca.crt|1|драйвер PostgreSQL для Qt (sqldrivers\\qsqlpsql.dll) не загружается: рядом с программой нет libpq.dll|0"
  "no password for the login|$cli|$with_libs|$no_pass|$server/ca.crt|1|для пользователя «station1» сервера архива 127.0.0.1:$port не задан пароль: запишите его в $(win "$no_pass") или переменную PGPASSWORD|0"
  "a wrong password|$cli|$with_libs|$wrong_pass|$server/ca.crt|1|$where не принял пароль пользователя «station1» (пароль берётся из $(win "$wrong_pass") или переменной PGPASSWORD)|0"
  "no CA named, none where libpq looks|$cli|$with_libs|$pass||1|сертификат сервера не проверить ($where): нет файла корневого сертификата %APPDATA%\\postgresql\\root.crt или он не читается|0"
  "a certificate of another CA|$cli|$with_libs|$pass|$server/other-ca.crt|1|сертификат сервера не подтверждён ($where): он не подписан центром сертификации из файла $(win "$server/other-ca.crt")|0"
  "the station's push, with the lab's CA|$cli|$with_libs|$pass|$server/ca.crt|0||4"
)
export PGPASSFILE
for c in "${cases[@]}"; do
  IFS='|' read -r name exe libs pgpass ca want_exit want_err want_rows <<<"$c"
  settings station1 "$ca" "$ini"
  search=$libs PGPASSFILE=$(win "$pgpass")
  run_cli "$exe" push --db "$(win "$db")" --ini "$(win "$ini")"
  [ "$code" -eq "$want_exit" ] || fail "$name: exit $code, not $want_exit: $(cat "$dir/out" "$dir/err")"
  if [ -n "$want_err" ]; then
    grep -qF -- "$want_err" "$dir/err" || fail "$name: the error output lacks «$want_err»: $(cat "$dir/err")"
  fi
  rows=$(server_rows)
  [ "$rows" = "$want_rows" ] || fail "$name: $rows rows on the server, not $want_rows"
  echo "ok: $name"
done
search=$with_libs

# The rows as the server holds them are the station's, field by field (Cyrillic, quotes and the
# backslash included); times as the station wrote them.
station_side=$(sqlite3 -separator $'\x1f' "$db" \
  "SELECT key, station, sample, captured_at, cells, content, utc_offset, journal FROM rows ORDER BY key")
server_side=$(psql_admin -d ardvik -At -F $'\x1f' -c \
  "SELECT key, station, sample, to_char(captured_at, 'YYYY-MM-DD\"T\"HH24:MI:SS'), cells, content, utc_offset, journal
   FROM ardvik_rows ORDER BY key")
[ "$(printf '%s\n' "$station_side" | wc -l)" -eq 4 ] || fail "station archive: $station_side"
[ "$station_side" = "$server_side" ] \
  || fail "the server's rows differ from the station's:
$(diff <(printf '%s\n' "$station_side") <(printf '%s\n' "$server_side"))"
echo "ok: the server's rows are the station's"

# The help names the files where libpq on Windows looks for them.
run_cli "$cli" --help
grep -qF 'пароль - из %APPDATA%\postgresql\pgpass.conf или переменной' "$dir/out" \
  && grep -qxF '%APPDATA%\postgresql\root.crt).' "$dir/out" || fail "archive --help: $(cat "$dir/out")"
echo "ok: archive --help"

# The Windows search of the server finds what the station's own search finds.
run_cli "$cli" query --sample пиво --json --db "$(win "$db")"
[ "$code" -eq 0 ] || fail "query: exit $code: $(cat "$dir/err")"
local_json=$(cat "$dir/out")
run_cli "$cli" query --server --sample пиво --json --ini "$(win "$ini")"
[ "$code" -eq 0 ] || fail "query --server: exit $code: $(cat "$dir/err")"
server_json=$(cat "$dir/out")
python3 - "$local_json" "$server_json" <<'PY' || fail "query --server differs from the station's query"
import json, sys
local, server = (json.loads(t) for t in sys.argv[1:3])
keys = lambda rows: [(r["sample"], r["captured_at"], r["station"]) for r in rows]
print("station:", keys(local))
print("server: ", keys(server))
assert len(local) == 2 and keys(local) == keys(server), "rows differ"
assert [r["values"] for r in local] == [r["values"] for r in server], "values differ"
PY
echo "ok: query --server"
