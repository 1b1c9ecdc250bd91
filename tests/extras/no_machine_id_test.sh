#!/bin/sh
# The identity, semaphore and killed-run tests once more as on a host without
# a machine id: in a mount namespace of their own, /etc/machine-id and
# /var/lib/dbus/machine-id are hidden, and the tests are told to expect the
# host-name id (NETATTACH_EXPECTED_ID_SOURCE). Two rounds:
#   hidden      each file that exists lies under /dev/null, which reads empty;
#   unreadable  each lies under a file whose every read fails with EIO (the
#               memory of the round's shell at address 0), as a read that
#               fails must count as no id and never end a run.
# A file that does not exist needs no hiding: where neither exists (a
# minimal Debian, a chroot whose root is no mount point, so that no mount
# namespace can be made there), the tests run once, as they are.
# Usage: no_machine_id_test.sh BUILD-DIR
# Exit 77 (skipped) where no mount namespace can be made; with CI set that
# is a failure, so that CI cannot pass without this run.
set -eu
build=$(cd "$1" && pwd)
tests=$build/tests

cannot() {
  if [ -n "${CI:-}" ]; then
    echo "FAIL: $1; CI needs this run (root and unshare -m)" >&2
    exit 1
  fi
  echo "SKIP: $1" >&2
  exit 77
}

present=
for file in /etc/machine-id /var/lib/dbus/machine-id; do
  [ -e "$file" ] && present="$present $file"
done

# The round inside the namespace: hide the files the way $1 says, make sure
# nothing readable is left of them, then run the tests.
round='
set -eu
how=$1 tests=$2
for file in /etc/machine-id /var/lib/dbus/machine-id; do
  [ -e "$file" ] || continue
  case $how in
    hidden) mount --bind /dev/null "$file" ;;
    unreadable) mount --bind /proc/$$/mem "$file" ;;
  esac
  if [ -n "$(cat "$file" 2>/dev/null)" ]; then
    echo "FAIL: $file is still readable in the namespace" >&2
    exit 1
  fi
done
export NETATTACH_EXPECTED_ID_SOURCE=host-name
status=0
"$tests/platform_tests" --gtest_brief=1 \
  --gtest_filter="ProcessIdentity.*:IdentityFiles.*:Files.*Stale*:Files.*Killed*" || status=1
"$tests/mailer_tests" --gtest_brief=1 --gtest_filter="SemaphoresTest.*" || status=1
"$tests/e2e_tests" --gtest_brief=1 \
  --gtest_filter="SemaphoreRun.*:FaultedRunTest.*:CheckTest.*" || status=1
exit $status
'

if [ -z "$present" ]; then
  echo "== no machine-id file on this host"
  exec sh -c "$round" round none "$tests"
fi

command -v unshare >/dev/null 2>&1 || cannot "unshare is not installed"
[ "$(id -u)" = 0 ] || cannot "making a mount namespace needs root"
unshare -m true 2>/dev/null || cannot "unshare -m is not possible here"

status=0
for how in hidden unreadable; do
  echo "== machine-id files $how"
  unshare -m sh -c "$round" round "$how" "$tests" || status=1
done
exit $status
