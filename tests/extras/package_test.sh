#!/bin/sh
# Builds the Debian package and checks what it holds: every file a sysop is
# promised, the conffiles, a cron entry whose every line is commented out, a
# logrotate snippet naming the log of the shipped configuration, and lintian
# without an error. Then, from the package unpacked into a temporary folder:
# --version, and --check and one run of the shipped configuration in its
# working folder, with the shipped drive map pointed into that folder and
# the folders the maintainer script makes, each expecting exit 0; and
# systemd-analyze verify of the units where systemd is installed.
# Outside CI a missing packaging tool skips the test (exit 77); with CI set it
# fails it.
# Usage: package_test.sh SOURCE-DIR BUILD-DIR
set -eu
source_dir=$1
build=$2

for tool in dpkg-deb dpkg-buildflags dpkg-shlibdeps lintian cpack; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is missing (scripts/install-deps.sh installs it)"
    if [ -n "${CI:-}" ] && [ "${CI:-}" != false ]; then exit 1; fi
    exit 77
  fi
done

deb=$("$source_dir/scripts/build-deb.sh" "$build" | tail -n 1)
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
case "$(basename "$deb")" in
  netattach_[0-9]*_"$(dpkg --print-architecture)".deb) ;;
  *) echo "package name not netattach_<version>_<arch>.deb: $deb"; exit 1 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"

status=0
fail() { echo "$*"; status=1; }

for file in usr/bin/netattach usr/bin/netattach-286 usr/bin/netattach-strings \
    usr/share/netattach/english/TQSTR.DAT usr/share/netattach/german/TQSTR.DAT \
    usr/share/netattach/english.txt usr/share/netattach/german.txt \
    usr/share/man/man1/netattach.1.gz usr/share/man/man1/netattach-strings.1.gz \
    usr/share/man/man1/netattach-286.1.gz \
    usr/share/doc/netattach/README.md usr/share/doc/netattach/copyright \
    usr/share/doc/netattach/changelog.gz usr/share/doc/netattach/example/NETATTCH.CFG \
    usr/share/doc/netattach/example/linux-node/node-run.sh \
    usr/share/doc/netattach/example/linux-node/crashmail.prefs \
    lib/systemd/system/netattach.service lib/systemd/system/netattach.timer \
    etc/cron.d/netattach etc/logrotate.d/netattach etc/default/netattach \
    etc/netattach/NETATTCH.CFG etc/netattach/PLAIN.TPL etc/netattach/TQSTR.DAT; do
  [ -e "$root/$file" ] || [ -L "$root/$file" ] || fail "missing: /$file"
done
for file in NETATTCH.CFG PLAIN.TPL; do
  cmp -s "$root/etc/netattach/$file" "$source_dir/example/linux-node/$file" ||
    fail "/etc/netattach/$file is not the Linux node kit's"
done
for conffile in /etc/netattach/NETATTCH.CFG /etc/netattach/PLAIN.TPL /etc/default/netattach \
    /etc/cron.d/netattach /etc/logrotate.d/netattach; do
  grep -qx "$conffile" "$work/control/conffiles" || fail "not a conffile: $conffile"
done
link=$(readlink "$root/etc/netattach/TQSTR.DAT")
[ "$link" = /usr/share/netattach/english/TQSTR.DAT ] ||
  fail "/etc/netattach/TQSTR.DAT links to $link, not the installed English file"
if grep -v '^#' "$root/etc/cron.d/netattach" | grep -q .; then
  fail "/etc/cron.d/netattach has a line that is not commented out"
fi
grep -q '^#.* ftn .*>>/var/log/netattach/' "$root/etc/cron.d/netattach" ||
  fail "the cron entry does not run as ftn into /var/log/netattach"

# The programs, run from the unpacked package.
"$root/usr/bin/netattach" --version | grep -q . || fail "--version printed nothing"
"$root/usr/bin/netattach" --help | tail -n 1 | grep -qx 'See netattach(1).' ||
  fail "--help does not end with the pointer to netattach(1)"

# The shipped configuration in its working folder: the drive map of
# /etc/default/netattach moved below the unpacked root, the folders the
# maintainer script makes, the language file link followed into the root.
eval "$(grep '^folders=' "$work/control/postinst")"
for dir in $folders; do mkdir -p "$root$dir"; done
ln -sf "$root$link" "$root/etc/netattach/TQSTR.DAT"
eval "$(grep '^NETATTACH_DRIVES=' "$root/etc/default/netattach")"
NETATTACH_DRIVES=$(printf '%s' "$NETATTACH_DRIVES" | sed "s#=/#=$root/#g")
export NETATTACH_DRIVES
cd "$root/etc/netattach"
"$root/usr/bin/netattach" --check > "$work/check.txt" 2>&1 || {
  fail "--check of the shipped configuration exits $? (drive map $NETATTACH_DRIVES):"
  cat "$work/check.txt"
}
"$root/usr/bin/netattach" > "$work/run.txt" 2>&1 ||
  { fail "the shipped configuration's run exits $?:"; cat "$work/run.txt"; }
cd "$work"
# The log the configuration names is the one logrotate rotates.
log=$(sed -n "s#^  L:\\\\NETATTCH.LOG is $root\\(/[^,]*\\),.*#\\1#p" "$work/check.txt")
[ -n "$log" ] || { fail "--check names no log below the root:"; cat "$work/check.txt"; }
[ -n "$log" ] && [ -f "$root$log" ] || fail "the run wrote no log at $log"
grep -q "^$log " "$root/etc/logrotate.d/netattach" ||
  fail "/etc/logrotate.d/netattach does not name the configured log $log"

if command -v systemd-analyze >/dev/null 2>&1; then
  # The units on this machine's systemd, with their paths pointed below the
  # root and the manual pages found there.
  mkdir "$work/units"
  for unit in netattach.service netattach.timer; do
    sed "s#=/#=$root/#" "$root/lib/systemd/system/$unit" > "$work/units/$unit"
  done
  MANPATH=$root/usr/share/man systemd-analyze verify "$work/units/netattach.service" \
    "$work/units/netattach.timer" > "$work/verify.txt" 2>&1 ||
    { fail "systemd-analyze verify refuses the units:"; cat "$work/verify.txt"; }
else
  echo "systemd-analyze is missing: units not verified"
fi

lintian --fail-on error "$deb" > "$work/lintian.txt" 2>&1 ||
  { fail "lintian reports an error:"; }
grep -v 'running with root privileges' "$work/lintian.txt" || true

[ "$status" = 0 ] && echo "package $(basename "$deb") complete"
exit "$status"
