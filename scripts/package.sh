#!/usr/bin/env bash
# Builds the Release Debian package zorvane_<version>_<arch>.deb and prints its path as the last
# line. Usage: scripts/package.sh [build folder] (default: build-package beside this script's
# folder). The dependencies come from the binaries: dpkg-shlibdeps, and for a library Debian
# ships without dependency information (libphp8.2), the package that holds it.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
build=$(realpath -m "${1:-build-package}")
bash scripts/install-deps.sh package >&2

version=$(sed -n 's/^project(Zorvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelogVersion=$(sed -n '1s/^zorvane (\([^)]*\)).*/\1/p' packaging/changelog)
if [ "$version" != "$changelogVersion" ]; then
  echo "CMakeLists.txt says version $version, packaging/changelog $changelogVersion." >&2
  exit 1
fi
architecture=$(dpkg --print-architecture)

# Debian's hardening flags: stack protector, fortified calls, read-only relocations, bound at once.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
echo "== Release build in $build ==" >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVANE_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >&2
cmake --build "$build" -j "${ZORVANE_JOBS:-$(nproc)}" >&2

# Laid out as a source tree's debian/<package>/, where dpkg-shlibdeps expects the binaries, beside
# a debian/control that names just the package.
tree="$build/package-tree"
stage="$tree/debian/zorvane"
rm -rf "$tree"
DESTDIR="$stage" cmake --install "$build" --strip >&2
doc="$stage/usr/share/doc/zorvane"
install -d -m 755 "$doc"
install -m 644 packaging/copyright "$doc/copyright"
gzip -9n < packaging/changelog > "$doc/changelog.gz"
gzip -9nf "$stage/usr/share/man/man1/zorvane.1"
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f ! -path "$stage/usr/bin/*" -exec chmod 644 {} +

printf 'Source: zorvane\n\nPackage: zorvane\nArchitecture: any\n' > "$tree/debian/control"
binaries=(debian/zorvane/usr/bin/zorvane debian/zorvane/usr/lib/zorvane/zorvane-desktop.so)
# The module takes the server from the program that loads it: those symbols are found in no
# library, by design, so only the warnings about avoidable dependencies are kept.
(cd "$tree" && dpkg-shlibdeps --ignore-missing-info --warnings=2 -O "${binaries[@]}") \
  > "$tree/substvars" 2> "$tree/warnings" || { cat "$tree/warnings" >&2; exit 1; }
cat "$tree/warnings" >&2
depends=$(sed -n 's/^shlibs:Depends=//p' "$tree/substvars")
# A library whose package gives no dependency information (libphp8.2-embed ships no shlibs file,
# and its unversioned name "libphp.so" has none to give): the package that holds it.
for library in $(sed -n -e "s/.*can't extract name and version from library name '\([^']*\)'.*/\1/p" \
                        -e 's/.*no dependency information found for .*\/\([^/ ]*\) .*/\1/p' "$tree/warnings" | sort -u); do
  path=$(cd "$tree" && for binary in "${binaries[@]}"; do ldd "$binary"; done | awk -v name="$library" '$1 == name && !found++ { print $3 }')
  holder=$(dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "$(realpath "$path")" 2>/dev/null) ||
    { echo "No package holds $library ($path), which the program needs." >&2; exit 1; }
  depends="$depends, ${holder%%:*}"
done
depends=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//' | sort -u | paste -sd, | sed 's/,/, /g')

installedSize=$(du -sk --apparent-size "$stage" | cut -f1)
install -d -m 755 "$stage/DEBIAN"
sed -e "s/@VERSION@/$version/" -e "s/@ARCHITECTURE@/$architecture/" -e "s/@INSTALLED_SIZE@/$installedSize/" \
    -e "s/@DEPENDS@/$depends/" packaging/control.in > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -exec md5sum {} + | sort -k2) > "$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

package="$build/zorvane_${version}_${architecture}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$package" >&2
echo "Depends: $depends" >&2
echo "$package"
