#!/usr/bin/env bash
# Screenshots of the desktop shell on a virtual display with a panel that has a notification
# area: the open tray menu and the configuration dialog of a copy started with -autostart, live
# reload on and reachable from the network (the note, the machine's addresses and the QR code
# show), with a few requests (one of them for a missing page, one for a script that raises a
# warning) in its request view, then the dialog again with that script's row filtered and its
# details shown. Requests go to 127.0.0.1 only, never to the addresses the dialog shows.
# Not part of the test run. Usage: tests/gui/screenshot.sh [build directory] [output directory]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-screenshots}")
bash scripts/install-deps.sh screenshot
[ -x "$build/zorvane" ] || { echo "no program at $build/zorvane; build first" >&2; exit 1; }
mkdir -p "$out"

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Waits up to 10 s for a command to succeed.
wait_for() {
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "timed out: $*" >&2
  return 1
}

export DISPLAY=:${ZORVANE_SCREENSHOT_DISPLAY:-87}
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
wait_for xdotool getdisplaygeometry

trayer --edge top --align right --widthtype request --height 28 --SetDockType true \
  --transparent false --tint 0x3b4252 >/dev/null 2>&1 &
pids+=($!)
wait_for xdotool search --onlyvisible --class trayer

# A copy of the program of its own: its settings, error.log and lock stay out of the build.
app="$scratch/app"
mkdir -p "$app" "$scratch/config" "$scratch/runtime"
chmod 700 "$scratch/runtime"
cp -r "$build/zorvane" "$build/zorvane-desktop.so" "$build/zorvane.png" "$build/cfg" "$build/www" "$app/"
# A script with a slip, for the warning sign and the PHP messages of the details pane.
printf '%s\n' '<?php' 'header("Cache-Control: no-store");' 'echo "Total: " . $total;' > "$app/www/report.php"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# Both switches on, so that the pictures show them ticked and the network view filled in.
printf 'httpHost=127.0.0.1\nhttpPort=%s\ndocPath=www\nliveReload=1\nreachableFromNetwork=1\n' "$port" \
  > "$app/cfg/init.txt"
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime" \
  "$app/zorvane" -autostart >"$scratch/program.log" 2>&1 &
program=$!
pids+=("$program")
wait_for curl -sf "http://127.0.0.1:$port/"
for page in / /style.css /request.php?name=screenshot /missing.html /report.php?month=3 /index.html; do
  curl -s -o /dev/null "http://127.0.0.1:$port$page" || true
done

# The tray icon sits in the panel, which shrinks to its icons.
eval "$(xdotool search --onlyvisible --class trayer | head -1 | xargs xdotool getwindowgeometry --shell)"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 0.5
xdotool click 3
sleep 1
import -window root -crop 400x220+624+0 "$out/tray-menu.png"

# "Configuration" is the second item, after "Open in Browser".
xdotool key Down Down Return
wait_for xdotool search --onlyvisible --name "Zorvane V0.9"
sleep 0.5
window=$(xdotool search --onlyvisible --name "Zorvane V0.9" | head -1)
import -window "$window" "$out/dialog.png"

# The filter field (dialog units 190-330 x 167-180 of 524 x 323, see dialogResource in
# shell/MainDialog.cpp) keeps the script's row; a click on that row, the first under the titles
# of the table that starts at 182, shows its details.
eval "$(xdotool getwindowgeometry --shell "$window" | sed 's/^/DIALOG_/')"
xdotool mousemove --window "$window" $((DIALOG_WIDTH * 260 / 524)) $((DIALOG_HEIGHT * 173 / 323)) click 1
sleep 0.3
xdotool type --delay 50 "report"
sleep 0.3
xdotool mousemove --window "$window" $((DIALOG_WIDTH * 100 / 524)) $((DIALOG_HEIGHT * 198 / 323)) click 1
sleep 0.5
import -window "$window" "$out/dialog-details.png"

# "Exit Zorvane V0.9" is the last item; the program stops the server and saves its settings.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
sleep 1
xdotool key Up Return
wait_for bash -c "! kill -0 $program"
echo "Saved $out/tray-menu.png, $out/dialog.png and $out/dialog-details.png; settings after exit:"
cat "$app/cfg/init.txt"
