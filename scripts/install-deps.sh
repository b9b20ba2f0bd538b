#!/usr/bin/env bash
# Installs the Debian packages that are missing. Usage: install-deps.sh run|test|bench|screenshot|package
set -euo pipefail

build=(g++ cmake ninja-build pkg-config libphp8.2-embed php8.2-dev qt6-base-dev libqrencode-dev)
# Node.js only for a test that fetches files with its HTTP client.
test=(clang libclang-rt-14-dev libgtest-dev libgmock-dev curl python3 perl xvfb xauth chromium vpx-tools zbar-tools)
bench=(wrk apache2-utils lighttpd nginx php8.2-fpm php8.2-cli curl adminer)
# tests/gui/screenshot.sh: a virtual display, a panel with a notification area, input and capture.
screenshot=(xvfb xauth trayer xdotool imagemagick)
# scripts/package.sh: dpkg-shlibdeps and dpkg-buildflags, objdump.
package=(dpkg-dev binutils)

case "${1:-run}" in
  run) wanted=("${build[@]}") ;;
  test) wanted=("${build[@]}" "${test[@]}") ;;
  bench) wanted=("${build[@]}" "${bench[@]}") ;;
  screenshot) wanted=("${build[@]}" "${screenshot[@]}") ;;
  package) wanted=("${build[@]}" "${package[@]}") ;;
  *) echo "usage: $0 run|test|bench|screenshot|package" >&2; exit 2 ;;
esac
if [ "${1:-run}" = test ] && ! command -v node >/dev/null 2>&1; then wanted+=(nodejs); fi

missing=()
for package in "${wanted[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
