#!/bin/sh
# Fault sweep: runs netattach over a copy of the bundled example tree under
# strace fault injection, one fault a run: for each system call the clean run
# makes, each of ENOSPC, EIO, EACCES and EINTR at the N-th call for every N
# the clean run reaches (inject=CALL:error=E:when=N). Each faulted run is
# then classified, and the counts of each class are printed.
#
# Usage: scripts/fault-sweep.sh [build-folder] [most-N-per-call]
#   build-folder      holds netattach and TQSTR.DAT (default: build)
#   most-N-per-call   0 (the default) tries every N; a positive number tries
#                     at most that many N per call, spread evenly from the
#                     first call to the last (the first and last included)
# Environment: ERRORS (default "ENOSPC EIO EACCES EINTR"), CALLS (default:
# every call of the clean run but those of memory and process set-up),
# KEEP=1 keeps the work folder.
#
# The classes:
#   clean            exit 0, every message whole, the rerun sends the rest
#   stop, logged     a fatal stop whose log ends in its "!" line
#   stop in the log  a fatal stop whose failing file is the log itself
#   stop before log  a fatal stop before the run knew its log (reading the
#                    configuration): the report on standard error is all
#   set-up stop      exit 1 with the drive map's message, nothing touched
#   not started      the dynamic loader failed before the program ran
#   FAILURES, which a sound program never shows:
#   exit 134         an abort (an exception that escaped)
#   stop, no log     a fatal stop that left no "!" line, the log not at fault
#   broken message   a .msg shorter than 190 bytes, or not what the clean run
#                    wrote for that file (digits and hex letters, which hold
#                    the dates and the MSGID serial, are compared as equal)
#   blocked rerun    the faultless rerun sends nothing while files are left
#                    (a semaphore left behind), or attaches a file twice
#   other exit       any other exit code or signal
# The sweep is a tool for developers and is not run by the test suite.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
most=${2:-0}
errors=${ERRORS:-"ENOSPC EIO EACCES EINTR"}
program="$build/netattach"
[ -x "$program" ] || { echo "fault-sweep: no $program" >&2; exit 2; }
[ -f "$build/TQSTR.DAT" ] || { echo "fault-sweep: no $build/TQSTR.DAT" >&2; exit 2; }
command -v strace >/dev/null || { echo "fault-sweep: strace is missing" >&2; exit 2; }
command -v python3 >/dev/null || { echo "fault-sweep: python3 is missing" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/fault-sweep.XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
template="$work/template"
cp -R "$here/example" "$template"
rm -f "$template/run.sh"
cp "$build/TQSTR.DAT" "$template/"

# One run of the program over the tree $1; strace options follow. Standard
# output and error go to $1.out and $1.err, the exit code to $1.rc ("signal
# N" for a death by signal, as strace reports it).
run() {
  tree=$1
  shift
  rc=0
  (cd "$tree" && NETATTACH_DRIVES="C=$tree" ASAN_OPTIONS=detect_leaks=0 \
     timeout 60 strace -f -qq -o /dev/null "$@" "$program" >"$tree.out" 2>"$tree.err") || rc=$?
  echo "$rc" >"$tree.rc"
}

# The clean run: what every faulted run is compared with, and how many
# times it makes each call.
clean="$work/clean"
cp -R "$template" "$clean"
(cd "$clean" && NETATTACH_DRIVES="C=$clean" strace -f -qq -o "$work/clean.trace" "$program" \
   >"$clean.out" 2>"$clean.err") || { echo "fault-sweep: the clean run failed" >&2; exit 1; }
ls "$clean/netmail" | grep -qi '\.msg$' || { echo "fault-sweep: the clean run wrote nothing" >&2; exit 1; }

# Calls of memory and process set-up are left out: failing them tests the C
# library, not the program; and so are the calls the kernel never fails
# (a getpid that "fails" gives the semaphore the pid -1).
skip='^(mmap|munmap|mprotect|mremap|madvise|brk|arch_prctl|set_tid_address|set_robust_list|rseq|prlimit64|execve|exit_group|futex|getrandom|getpid|getppid|gettid|getuid|geteuid|getgid|getegid)$'
counts="$work/counts"
sed -n 's/^[0-9]* *\([a-z_0-9]*\)(.*/\1/p' "$work/clean.trace" | sort | uniq -c |
  awk '{print $2, $1}' >"$counts.all"
: >"$counts"
while read -r call count; do
  if [ -n "${CALLS:-}" ]; then
    case " $CALLS " in *" $call "*) ;; *) continue ;; esac
  elif echo "$call" | grep -Eq "$skip"; then
    continue
  fi
  echo "$call $count" >>"$counts"
done <"$counts.all"

# The N to try for a call made `count` times.
numbers() {
  count=$1
  if [ "$most" -le 0 ] || [ "$count" -le "$most" ]; then
    seq 1 "$count"
  else
    awk -v c="$count" -v m="$most" 'BEGIN { for (i = 0; i < m; ++i) printf "%d\n", 1 + int(i * (c - 1) / (m - 1) + 0.5) }' | uniq
  fi
}

classify="$work/classify.py"
cat >"$classify" <<'PYTHON'
import os, re, sys

clean, tree, rerun_rc = sys.argv[1], sys.argv[2], sys.argv[3]
HEADER = 190

def messages(folder):
    out = {}
    for name in os.listdir(folder):
        if name.lower().endswith(".msg"):
            with open(os.path.join(folder, name), "rb") as f:
                out[name] = f.read()
    return out

def subject(data):
    return data[72:144].split(b"\0")[0]

def normal(data):
    return re.sub(rb"[0-9a-f]", b"0", data)

clean_by_subject = {subject(d): normal(d) for d in messages(os.path.join(clean, "netmail")).values()}
rc = open(tree + ".rc").read().strip()
err = open(tree + ".err", "rb").read().decode("utf-8", "replace")
log_path = tree + ".log"  # the log as the faulted run left it
log = open(log_path, "rb").read().decode("cp437") if os.path.exists(log_path) else ""

def verdict():
    if "error while loading shared libraries" in err or rc == "127":
        return "not started", ""
    if rc == "134":
        return "exit 134", err.strip()[-200:]
    if rc == "1" and err.startswith("NETATTACH_DRIVES: "):
        return "set-up stop", ""
    faulted = messages(os.path.join(tree, "netmail.faulted"))
    for name, data in sorted(faulted.items()):
        if len(data) < HEADER:
            return "broken message", "%s has %d bytes" % (name, len(data))
        if clean_by_subject.get(subject(data)) != normal(data):
            return "broken message", "%s differs from the clean run's message for %s" % (
                name, subject(data).decode("cp437"))
    stop = re.search(r"^Runtime error (\d+): ", err, re.M)
    if stop:
        # The report names the failed file: the log's own failure has no line.
        if "NETATTCH.LOG" in stop.string[stop.start():].split("\n")[0].upper():
            kind = "stop in the log"
        elif not log:
            kind = "stop before log"
        else:
            lines = [l for l in log.split("\r\n") if l]
            last = lines[-1] if lines else ""
            if not (last.startswith("! ") and ("Runtime error " + stop.group(1) + ":") in last):
                return "stop, no log", err.strip().split("\n")[-1]
            kind = "stop, logged"
    elif rc != "0":
        return "other exit", "exit %s: %s" % (rc, err.strip()[-200:])
    else:
        kind = "clean"
    # The faultless rerun: every file the clean run attached is attached
    # exactly once by the two runs together.
    if rerun_rc != "0":
        return "blocked rerun", "the rerun exited %s" % rerun_rc
    both = list(messages(os.path.join(tree, "netmail")).values())
    subjects = sorted(subject(d) for d in both)
    wanted = sorted(clean_by_subject)
    if subjects != wanted:
        missing = sorted(set(wanted) - set(subjects))
        twice = sorted(s for s in set(subjects) if subjects.count(s) > 1)
        return "blocked rerun", "missing %s, twice %s" % (
            [s.decode("cp437") for s in missing], [s.decode("cp437") for s in twice])
    return kind, ""

kind, detail = verdict()
print(kind + "\t" + detail)
PYTHON

results="$work/results"
: >"$results"
total=0
while read -r call count; do
  for error in $errors; do
    for n in $(numbers "$count"); do
      tree="$work/run"
      rm -rf "$tree" "$tree.out" "$tree.err" "$tree.rc" "$tree.log"
      cp -R "$template" "$tree"
      run "$tree" -e "inject=$call:error=$error:when=$n"
      # What the faulted run wrote is kept aside, then the rerun without a
      # fault goes over the same tree.
      mkdir "$tree/netmail.faulted"
      for f in "$tree"/netmail/*; do [ -f "$f" ] && cp "$f" "$tree/netmail.faulted/"; done
      cp "$tree.rc" "$tree.faulted.rc"
      [ -f "$tree/netattch.log" ] && cp "$tree/netattch.log" "$tree.log"
      rerun_rc=0
      (cd "$tree" && NETATTACH_DRIVES="C=$tree" timeout 60 "$program" >/dev/null 2>&1) || rerun_rc=$?
      cp "$tree.faulted.rc" "$tree.rc"
      verdict=$(python3 "$classify" "$clean" "$tree" "$rerun_rc")
      printf '%s:%s:when=%s\t%s\n' "$call" "$error" "$n" "$verdict" >>"$results"
      total=$((total + 1))
    done
  done
done <"$counts"

echo "Fault sweep of $program: $total faulted runs over $(wc -l <"$counts") calls, errors: $errors"
[ "$most" -gt 0 ] && echo "(at most $most values of N per call, spread evenly)"
for kind in "clean" "stop, logged" "stop in the log" "stop before log" "set-up stop" "not started" \
            "exit 134" "stop, no log" "broken message" "blocked rerun" "other exit"; do
  printf '  %-16s %d\n' "$kind" "$(cut -f2 "$results" | grep -cx "$kind" || true)"
done
failures=$(cut -f2 "$results" | grep -Ecx 'exit 134|stop, no log|broken message|blocked rerun|other exit' || true)
if [ "$failures" -gt 0 ]; then
  echo "Failures:"
  grep -E "	(exit 134|stop, no log|broken message|blocked rerun|other exit)	" "$results" | sed 's/^/  /'
fi
[ "${KEEP:-0}" = 1 ] && echo "Work folder: $work (results in $results)"
[ "$failures" -eq 0 ]
