#!/bin/sh
# Runs netattach over a fresh copy of the bundled example tree and shows what
# it wrote. Usage: example/run.sh [build-folder]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work="$build/example-run"

rm -rf "$work"
cp -R "$here" "$work"
rm -f "$work/run.sh"
cp "$build/TQSTR.DAT" "$work/"

# The example folder is drive C: of the run, so its configuration can name
# C:\NETMAIL, C:\OUTBOUND\NODE3 and so on wherever the tree lies.
cd "$work"
NETATTACH_DRIVES="C=$work" "$build/netattach"

echo
echo "Messages written to $work/netmail:"
ls -l "$work/netmail"
echo
echo "Log ($work/netattch.log):"
if command -v iconv >/dev/null; then iconv -f CP437 -t UTF-8 "$work/netattch.log" | tr -d "\r"; else tr -d "\r" < "$work/netattch.log"; fi
first=$(ls "$work/netmail" | grep -i '\.msg$' | sort -n | head -n 1)
if [ -n "$first" ]; then
  echo
  echo "Header and text of $first (byte offsets in decimal):"
  od -A d -c "$work/netmail/$first"
fi
