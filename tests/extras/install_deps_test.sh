#!/bin/sh
# The set-up script's decisions, on a stand-in machine: apt-get, apt-cache,
# dpkg-query, id, sudo and clang are stubs in a folder that is the whole
# PATH, and every apt-get call is logged instead of run.
# Usage: install_deps_test.sh SOURCE-DIR
set -eu
script=$1/scripts/install-deps.sh
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for tool in sed env; do ln -s "$(command -v "$tool")" "$stubs/$tool"; done
cat > "$stubs/dpkg-query" <<'STUB'
#!/bin/sh
for package in $STUB_INSTALLED; do
  [ "$package" = "$3" ] && { printf installed; exit 0; }
done
exit 1
STUB
cat > "$stubs/id" <<'STUB'
#!/bin/sh
echo "$STUB_UID"
STUB
cat > "$stubs/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >> "$STUB_LOG"
STUB
cat > "$stubs/apt-cache" <<'STUB'
#!/bin/sh
[ "$*" = "depends clang" ] && printf 'clang\n  Depends: clang-%s\n  Breaks: <clang-3.2>\n' "$STUB_APT_CLANG"
STUB
cat > "$stubs/sudo.stub" <<'STUB'
#!/bin/sh
printf 'sudo ' >> "$STUB_LOG"
exec "$@"
STUB
cat > "$stubs/clang.stub" <<'STUB'
#!/bin/sh
[ "$1" = -dumpversion ] && echo "$STUB_CLANG"
STUB
chmod +x "$stubs"/*

all="cmake make g++ libgtest-dev tmux crashmail binkd man-db groff-base strace procps time acl clang dpkg-dev lintian"
lock="-o DPkg::Lock::Timeout=600"
install="apt-get $lock install -y -qq --no-install-recommends"
update="apt-get $lock update -qq"

# name | uid | sudo (1: present) | installed clang version | apt's clang |
# installed packages | argument | exit code | apt-get calls ("/" between) |
# text that standard error must hold
cases="
nothing_missing|0||14.0.6|14|$all libclang-rt-14-dev||0||
root_installs_only_the_missing|0||14.0.6|14|cmake make g++ libgtest-dev tmux man-db groff-base strace procps time acl clang dpkg-dev lintian libclang-rt-14-dev||0|$update/$install crashmail binkd|
user_goes_through_sudo|1000|1|14.0.6|14|$all||0|sudo $update/sudo $install libclang-rt-14-dev|
user_without_sudo_gets_the_line|1000||14.0.6|14|cmake make g++ libgtest-dev tmux man-db groff-base strace procps time acl clang dpkg-dev lintian libclang-rt-14-dev||1||apt-get update \&\& apt-get install -y --no-install-recommends crashmail binkd
runtime_follows_installed_clang|0||16.0.6|14|$all||0|$update/$install libclang-rt-16-dev|
runtime_follows_clang_to_come|0|||15|cmake make g++ libgtest-dev tmux crashmail binkd man-db groff-base strace procps time acl dpkg-dev lintian||0|$update/$install clang libclang-rt-15-dev|
build_needs_no_test_tools|0|||14|cmake make g++ libgtest-dev|build|0||
build_installs_its_own|0|||14|cmake libgtest-dev|build|0|$update/$install make g++|
"

status=0
log=$stubs/log
echo "$cases" | while IFS='|' read -r name uid sudo clang aptclang have arg code calls errtext; do
  [ -n "$name" ] || continue
  rm -f "$log" "$stubs/sudo" "$stubs/clang"
  : > "$log"
  [ -z "$sudo" ] || cp "$stubs/sudo.stub" "$stubs/sudo"
  [ -z "$clang" ] || cp "$stubs/clang.stub" "$stubs/clang"
  got=0
  PATH=$stubs STUB_UID=$uid STUB_CLANG=$clang STUB_APT_CLANG=$aptclang STUB_INSTALLED=$have \
    STUB_LOG=$log /bin/sh "$script" $arg > "$stubs/out" 2> "$stubs/err" || got=$?
  want_calls=$(echo "$calls" | sed 's#/#\n#g')
  got_calls=$(cat "$log")
  if [ "$got" != "$code" ]; then
    echo "$name: exit $got, expected $code"; cat "$stubs/err"; status=1
  fi
  if [ "$got_calls" != "$want_calls" ]; then
    printf '%s: apt-get calls\n%s\nexpected\n%s\n' "$name" "$got_calls" "$want_calls"; status=1
  fi
  if [ -n "$errtext" ] && ! grep -qF "$(printf '%s' "$errtext" | sed 's/\\&/\&/g')" "$stubs/err"; then
    echo "$name: standard error lacks: $errtext"; cat "$stubs/err"; status=1
  fi
  echo "$status" > "$stubs/status"
done
status=$(cat "$stubs/status")
[ "$status" = 0 ] && echo "set-up script: every case as expected"
exit "$status"
