#!/bin/sh
# Builds the Debian package netattach_<version>_<arch>.deb: a build of its
# own for the prefix /usr with the package's system files and Debian's
# hardening flags, then cpack. Prints the package's path last.
# Usage: scripts/build-deb.sh [build-folder]   (default: build-deb)
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build-deb}

for tool in dpkg-buildflags dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "build-deb: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_BUILD_MAINT_OPTIONS
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DNETATTACH_PACKAGE=ON -DNETATTACH_TESTS=OFF -DNETATTACH_EXTRAS=OFF >/dev/null
cmake --build "$build" -j"${BUILD_JOBS:-$(nproc)}" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/netattach_*.deb
