# Shared pieces of the benchmark scripts: free ports, waiting for a server, wrk parsing, RSS.

# Installs what is missing, builds the program into build-bench/ (a build folder of its own, so
# that running and testing rebuild nothing after a benchmark) and makes the folder "$work"; every
# process in "pids" is ended, and the folder removed, when the script exits.
bench_prepare() {
  bash scripts/install-deps.sh bench
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANE_TESTS=OFF >/dev/null
  cmake --build build-bench >/dev/null
  work=$(mktemp -d /tmp/zorvane-bench-XXXXXX)
  chmod 755 "$work"  # the servers' workers may run as another user
  pids=()
  trap bench_cleanup EXIT
}

bench_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# A free loopback TCP port.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Waits until something answers on 127.0.0.1:$1 (at most 10 s).
wait_port() {
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on port $1" >&2
  return 1
}

# Peak resident set size in KiB of a process and all its descendants.
peak_rss_kb() {
  local total=0 pid
  for pid in $1 $(pgrep -P "$1" 2>/dev/null); do
    local hwm
    hwm=$(awk '/VmHWM/ {print $2}' /proc/"$pid"/status 2>/dev/null || echo 0)
    total=$((total + ${hwm:-0}))
  done
  echo "$total"
}

# CPU time in clock ticks and context switches of a process, its threads and its children:
# "ticks switches".
proc_usage() {
  local ticks=0 switches=0 pid t s
  for pid in $1 $(pgrep -P "$1" 2>/dev/null); do
    t=$(awk '{print $14 + $15}' /proc/"$pid"/stat 2>/dev/null || echo 0)
    s=$(cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {n += $2} END {print n + 0}')
    ticks=$((ticks + ${t:-0})); switches=$((switches + ${s:-0}))
  done
  echo "$ticks $switches"
}

# CPU microseconds and context switches per request between two proc_usage samples:
# "cpu-us switches".
per_request() {
  local before=$1 after=$2 requests=$3
  awk -v b="$before" -v a="$after" -v n="$requests" -v hz="$(getconf CLK_TCK)" 'BEGIN {
    split(b, x, " "); split(a, y, " ");
    if (n <= 0) { print "n/a n/a"; exit }
    printf "%.1f %.2f", (y[1] - x[1]) * 1000000 / hz / n, (y[2] - x[2]) / n }'
}

# Runs wrk against a URL; prints "requests/s p99 MB/s requests".
run_wrk() {
  local url=$1 connections=$2 seconds=$3 threads=$2 script=${4:-}
  [ "$threads" -gt 2 ] && threads=2
  local out extra=()
  [ -n "$script" ] && extra=(-s "$script")
  out=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -H 'Connection: close' "${extra[@]}" "$url" 2>&1)
  local rps p99 transfer
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  transfer=$(awk '/Transfer\/sec/ {print $2}' <<<"$out")
  local total
  total=$(awk '/requests in/ {print $1}' <<<"$out")
  local errors
  errors=$(awk '/Non-2xx|Socket errors/ {print}' <<<"$out" | tr '\n' ' ')
  [ -n "$errors" ] && echo "  ($url: $errors)" >&2
  echo "${rps:-0} ${p99:-?} $(to_mb "${transfer:-0}") ${total:-0}"
}

# "12.3MB" / "800KB" / "1.2GB" to MB.
to_mb() {
  awk -v v="$1" 'BEGIN {
    n = v + 0; u = v; gsub(/[0-9.]/, "", u);
    if (u == "GB") n *= 1024; else if (u == "KB") n /= 1024; else if (u == "B") n /= 1048576;
    printf "%.1f", n }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
