#!/bin/sh
# Installs the build into a temporary prefix and checks what a sysop gets:
# the programs, both language files and their sources, the documentation
# with the example configuration and templates, manual pages that render
# without warnings, and the installed paths the documentation names.
# Usage: install_test.sh BUILD-DIR
set -eu
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

status=0
for file in bin/netattach bin/netattach-286 bin/netattach-strings \
    share/netattach/english/TQSTR.DAT share/netattach/german/TQSTR.DAT \
    share/netattach/english.txt share/netattach/german.txt \
    share/doc/netattach/README.md share/doc/netattach/example/NETATTCH.CFG \
    share/doc/netattach/example/templates/hello.tpl \
    share/doc/netattach/example/templates/plain.tpl \
    share/doc/netattach/example/templates/select.lst \
    share/doc/netattach/example/linux-node/NETATTCH.CFG \
    share/doc/netattach/example/linux-node/crashmail.prefs \
    share/doc/netattach/example/linux-node/binkd.cfg \
    share/doc/netattach/example/linux-node/binkd-peer.cfg \
    share/doc/netattach/example/linux-node/node-run.sh \
    share/man/man1/netattach.1 share/man/man1/netattach-strings.1; do
  if [ ! -s "$prefix/$file" ]; then echo "missing: $file"; status=1; fi
done
for program in netattach netattach-286 netattach-strings; do
  [ -x "$prefix/bin/$program" ] || { echo "not executable: bin/$program"; status=1; }
done

# The installed language file is the one the build made from its source.
"$prefix/bin/netattach-strings" dump "$prefix/share/netattach/german/TQSTR.DAT" > "$prefix/dump.txt"
"$prefix/bin/netattach-strings" compile "$prefix/dump.txt" "$prefix/again.dat"
cmp "$prefix/again.dat" "$prefix/share/netattach/german/TQSTR.DAT" || status=1

# Every installed path the manual pages name is one this install wrote,
# under the prefix the build was configured with (the pages are made with
# it). The README names the paths of the package (/usr) and of the default
# prefix (/usr/local): each must be one this install wrote below its prefix,
# apart from the programs of the peers it describes.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
for page in share/man/man1/netattach.1 share/man/man1/netattach-strings.1; do
  for path in $(grep -o '/usr/[A-Za-z0-9_./-]*[A-Za-z0-9_]' "$prefix/$page"); do
    case "$path" in
      "$configured"/*) [ -e "$prefix${path#"$configured"}" ] ||
        { echo "$page names $path, which the install does not write"; status=1; } ;;
      *) echo "$page names $path, outside the install prefix $configured"; status=1 ;;
    esac
  done
done
for path in $(grep -o '/usr/[A-Za-z0-9_./-]*[A-Za-z0-9_]' "$prefix/share/doc/netattach/README.md"); do
  case "$path" in
    /usr/local|/usr/bin/crashmail|/usr/sbin/binkd|/usr/share/doc/crashmail/*) continue ;;
    /usr/local/*) below=${path#/usr/local} ;;
    *) below=${path#/usr} ;;
  esac
  [ -e "$prefix$below" ] || { echo "README.md names $path, which the install does not write"; status=1; }
done

if command -v man >/dev/null 2>&1; then
  for page in netattach netattach-strings; do
    warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then echo "$page.1: $warnings"; status=1; fi
    MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" 2>/dev/null | grep -q "SYNOPSIS" ||
      { echo "$page.1 does not render"; status=1; }
  done
else
  echo "man is missing: pages not rendered"
fi
[ "$status" = 0 ] && echo "install tree complete"
exit "$status"
