#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a temporary root (dpkg -x) and runs the unpacked
# program as an installed one, with HOME and the XDG variables in temporary folders: it must
# serve the sample site and PHP, keep its settings, tables, logs and sessions in those folders,
# write nothing into the unpacked tree, and keep an edited table on its second start.
# Usage: tests/package/test-package.sh [build folder] (default: build-package)
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-package}
failures=0

check() {  # check "what" command...
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    failures=$((failures + 1))
  fi
}
contains() { grep -qF -- "$2" <<<"$1"; }

deb=$(bash scripts/package.sh "$build" | tail -n 1)
[ -f "$deb" ] || { echo "FAIL scripts/package.sh printed no package: $deb"; exit 1; }
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then kill -KILL "$server"; wait "$server" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

root="$work/root"
dpkg -x "$deb" "$root"
program="$root/usr/bin/zorvane"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
(cd "$root" && find . -printf '%p %s %T@\n' | sort) > "$work/tree-before"

control=$(dpkg-deb -f "$deb" Depends)
check "Depends names PHP's embed library, Qt Widgets and the QR code library: $control" \
  bash -c '[[ "$0" == *libphp8.2-embed* && "$0" == *libqt6widgets6* && "$0" == *libqrencode4* && "$0" == *libc6* ]]' "$control"
check "the launcher starts the installed program" \
  grep -qx 'Exec=zorvane' "$root/usr/share/applications/zorvane.desktop"
for size in 16x16 22x22 24x24 32x32 48x48 256x256; do
  check "icon $size" test -f "$root/usr/share/icons/hicolor/$size/apps/zorvane.png"
done
check "scalable icon" test -f "$root/usr/share/icons/hicolor/scalable/apps/zorvane.svg"
check "manual page" test -f "$root/usr/share/man/man1/zorvane.1.gz"
check "desktop module in the package's library folder" test -f "$root/usr/lib/zorvane/zorvane-desktop.so"

help=$("$program" --help)
check "--help names the configuration folder" contains "$help" "$XDG_CONFIG_HOME/zorvane/"
check "--help names the log folder" contains "$help" "$XDG_STATE_HOME/zorvane/"
check "--help names the session folder" contains "$help" "$XDG_CACHE_HOME/zorvane/sessions/"

# Starts the unpacked program in console mode on a free loopback port; sets `server` and `port`.
start() {
  rm -f "$work/out"
  "$program" --console --host 127.0.0.1 --port 0 > "$work/out" 2> "$work/err" &
  server=$!
  port=""
  for _ in $(seq 200); do
    port=$(sed -n 's|^Listening on http://127.0.0.1:\([0-9]*\)/$|\1|p' "$work/out")
    [ -n "$port" ] && return 0
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL the unpacked program did not start:"; cat "$work/err"
  exit 1
}
stop() {
  kill -TERM "$server"
  for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  wait "$server"
  check "stops with exit status 0 on SIGTERM" test $? -eq 0
  server=""
}
get() { curl -sS --max-time 20 -D "$work/head" "http://127.0.0.1:$port$1"; }

start
check "serves the sample site" contains "$(get /)" "<title>Zorvane is running"
check "runs the sample PHP page" contains "$(get '/request.php?x=1')" "visit number 1"
site="$XDG_DATA_HOME/zorvane/www"
check "the sample site was copied to the data folder" test -f "$site/index.html"
for table in init.txt vdir.txt mime.txt cgi.txt front.txt php.ini; do
  check "$table copied to the configuration folder" test -f "$XDG_CONFIG_HOME/zorvane/$table"
done
printf '<?php session_start(); $_SESSION["n"] = 1; echo $undefinedVariable; echo "session ", session_id();\n' > "$site/session.php"
printf 'echo "Content-Type: text/plain"\necho\necho cgi\necho "stderr line of the CGI program" >&2\n' > "$site/cgi.sh"
check "a PHP page with a session" contains "$(get /session.php)" "session "
check "a CGI program" contains "$(get /cgi.sh)" "cgi"
check "PHP sessions in the cache folder" bash -c 'compgen -G "$0/sess_*" >/dev/null' "$XDG_CACHE_HOME/zorvane/sessions"
for _ in $(seq 50); do grep -q "stderr line" "$XDG_STATE_HOME/zorvane/error.log" 2>/dev/null && break; sleep 0.1; done
check "error.log in the state folder" grep -q "stderr line of the CGI program" "$XDG_STATE_HOME/zorvane/error.log"
check "php_error.log in the state folder" grep -q 'Undefined variable \$undefinedVariable' "$XDG_STATE_HOME/zorvane/php_error.log"
stop

# The second start keeps the user's edited table and serves with it.
printf 'text/x-zorvane-test ztest\n' >> "$XDG_CONFIG_HOME/zorvane/mime.txt"
printf 'edited' > "$site/a.ztest"
start
get /a.ztest > /dev/null
check "an edited table is kept on the second start" grep -qi '^Content-Type: text/x-zorvane-test' "$work/head"
stop

# The desktop program, with the module from the package's library folder, on Qt's screenless
# platform: started with -autostart it serves, and on SIGTERM it saves its settings.
if [ -f /usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6 ]; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf '# edited by hand\nhttpHost=127.0.0.1\nhttpPort=%s\ndocPath=www\n' "$port" > "$XDG_CONFIG_HOME/zorvane/init.txt"
  DISPLAY=:0 QT_QPA_PLATFORM=offscreen "$program" -autostart > "$work/out" 2> "$work/err" &
  server=$!
  page=""
  for _ in $(seq 200); do
    page=$(curl -s --max-time 5 "http://127.0.0.1:$port/") && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  check "the desktop program serves the sample site" contains "$page" "<title>Zorvane is running"
  stop
  check "the desktop program saves its settings in the configuration folder" \
    test "$(cat "$XDG_CONFIG_HOME/zorvane/init.txt")" = "$(printf 'httpHost=127.0.0.1\nhttpPort=%s\ndocPath=www' "$port")"
fi

(cd "$root" && find . -printf '%p %s %T@\n' | sort) > "$work/tree-after"
check "nothing written beside the program" diff "$work/tree-before" "$work/tree-after"
check "nothing written in the home folder itself" test -z "$(ls -A "$HOME")"

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed."
  exit 1
fi
echo "All package checks passed."
