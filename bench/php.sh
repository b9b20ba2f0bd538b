#!/usr/bin/env bash
# PHP: a hello-world script through Zorvane (PHP inside the server) against nginx with php-fpm
# (FastCGI on a unix socket) and against PHP's built-in web server, Connection: close.
# Usage: bash bench/php.sh [seconds-per-run]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
seconds=${1:-10}

bench_prepare

mkdir -p "$work/www"
chmod 755 "$work/www"
printf '<?php echo "Hello, world!\\n";\n' >"$work/www/hello.php"
chmod 644 "$work/www/hello.php"

zport=$(free_port); nport=$(free_port); sport=$(free_port)

# Its own lock directory: a Zorvane the user has running does not turn this copy away.
XDG_RUNTIME_DIR="$work" build/zorvane --console --host 127.0.0.1 --port "$zport" --root "$work/www" >/dev/null 2>&1 &
pids+=($!); zpid=$!

fpm=$(command -v php-fpm8.2 || echo /usr/sbin/php-fpm8.2)
cat >"$work/php-fpm.conf" <<CONF
[global]
pid = $work/php-fpm.pid
error_log = $work/php-fpm-error.log
daemonize = no

[bench]
listen = $work/php-fpm.sock
listen.mode = 0666
pm = static
pm.max_children = 4
CONF
root_flag=()
[ "$(id -u)" -eq 0 ] && root_flag=(-R)
"$fpm" -F "${root_flag[@]}" -y "$work/php-fpm.conf" &
pids+=($!); fpid=$!

cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$nport;
    root $work/www;
    location ~ \.php\$ {
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME \$document_root\$fastcgi_script_name;
      fastcgi_pass unix:$work/php-fpm.sock;
    }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
pids+=($!); npid=$!

(cd "$work/www" && exec php8.2 -S "127.0.0.1:$sport" >/dev/null 2>&1) &
pids+=($!); spid=$!

wait_port "$zport"; wait_port "$nport"; wait_port "$sport"
for port in $zport $nport $sport; do
  body=$(curl -s "http://127.0.0.1:$port/hello.php")
  [ "$body" = "Hello, world!" ] || { echo "port $port answered '$body'" >&2; exit 1; }
done

printf '%-16s %-13s %12s %10s %10s\n' test server 'requests/s' p99 'peak RSS'
declare -A rps
for connections in 1 10; do
  for server in zorvane nginx+php-fpm php-S; do
    case $server in
      zorvane) port=$zport pid=$zpid ;;
      nginx+php-fpm) port=$nport pid=$fpid ;;
      php-S) port=$sport pid=$spid ;;
    esac
    read -r r p _ <<<"$(run_wrk "http://127.0.0.1:$port/hello.php" "$connections" "$seconds")"
    rps[$server]=$r
    rss=$(peak_rss_kb "$pid")
    [ "$server" = nginx+php-fpm ] && rss=$((rss + $(peak_rss_kb "$npid")))
    printf '%-16s %-13s %12s %10s %9sK\n' "hello.php x$connections" "$server" "$r" "$p" "$rss"
  done
  printf '%-16s ratio Zorvane/nginx+php-fpm %s, Zorvane/php -S %s\n' "" \
    "$(ratio "${rps[zorvane]}" "${rps[nginx+php-fpm]}")" "$(ratio "${rps[zorvane]}" "${rps[php-S]}")"
done
