#!/bin/sh
# Installs with apt-get the Debian packages that the build and the tests need,
# and only those not installed yet. Runs apt-get directly as root, through
# sudo otherwise; with neither it prints the one apt-get line to run as root
# and exits 1. The sanitizer and fuzzer runtime is the one of the clang that
# is installed (or that the clang package would bring).
# Usage: scripts/install-deps.sh [build]   ("build": only what the build needs)
set -eu

# What `cmake --build` needs (the tests are built by default).
build_packages="cmake make g++ libgtest-dev"
# What the tests need besides: the real-terminal test (tmux), the
# interoperability tests (crashmail, binkd), the manual page check (man-db,
# groff-base), the runs killed or faulted at a chosen system call (strace),
# process checks (procps), the full benchmark's memory figure (time), the
# fuzz runs (clang with its runtime, added below), the access-list case of
# the link rule (acl: setfacl) and the Debian package's build and check
# (dpkg-dev, lintian).
test_packages="tmux crashmail binkd man-db groff-base strace procps time acl clang dpkg-dev lintian"

case "${1:-}" in
  build) wanted=$build_packages ;;
  "") wanted="$build_packages $test_packages" ;;
  *) echo "usage: $0 [build]" >&2; exit 64 ;;
esac

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# The major version of the installed clang, else of the one the clang
# package depends on; empty when neither is known.
clang_major() {
  if command -v clang >/dev/null 2>&1; then
    version=$(clang -dumpversion 2>/dev/null) || version=
    echo "${version%%.*}"
  else
    apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' |
      sed -n 1p
  fi
}

# The sanitizer runtime matching clang; the unversioned package follows the
# distribution's default clang when no version can be told.
runtime_package() {
  major=$(clang_major)
  if [ -n "$major" ]; then echo "libclang-rt-$major-dev"; else echo libclang-rt-dev; fi
}

missing_packages() {
  list=$wanted
  case " $wanted " in *" clang "*) list="$list $(runtime_package)" ;; esac
  missing=
  for package in $list; do
    installed "$package" || missing="$missing $package"
  done
  echo "${missing# }"
}

missing=$(missing_packages)
if [ -z "$missing" ]; then
  echo "install-deps: every package is installed"
  exit 0
fi

if [ "$(id -u)" = 0 ]; then
  run=
elif command -v sudo >/dev/null 2>&1; then
  run=sudo
else
  echo "install-deps: not root and no sudo; as root, run:" >&2
  echo "apt-get update && apt-get install -y --no-install-recommends $missing" >&2
  exit 1
fi

echo "install-deps: installing $missing"
$run env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
# The package lists are fresh now: a clang that is still to come may have
# another version than the stale lists said.
missing=$(missing_packages)
$run env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
  --no-install-recommends $missing
