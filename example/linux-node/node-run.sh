#!/bin/sh
# One pass of the node, its steps in order: the placeholder 1.msg, netattach
# (after --check), crashmail SCAN, a binkd poll, then netattach --purge-sent
# where this netattach has that option. Run it as the user that owns the
# folders (ftn), by hand, from cron or from a timer; it stops at the first
# step that fails, with that step's exit code.
set -eu

NETATTACH=/usr/bin/netattach
CRASHMAIL=/usr/bin/crashmail
BINKD=/usr/sbin/binkd
# netattach's working folder (NETATTCH.CFG, TQSTR.DAT) and netmail folder.
WORK=/etc/netattach
NETMAIL=/srv/fido/NETMAIL
# crashmail runs here, beside its link C: -> /srv/fido (netattach's drive C).
CRASHMAIL_DIR=/var/spool/ftn/crashmail
CRASHMAIL_PREFS=/etc/crashmail/crashmail.prefs
BINKD_CFG=/etc/binkd/binkd.cfg

# The drive map of the netattach service, else the same one written here.
NETATTACH_DRIVES='C=/srv/fido;E=/etc/netattach;L=/var/log/netattach'
if [ -r /etc/default/netattach ]; then . /etc/default/netattach; fi
export NETATTACH_DRIVES

# 1. crashmail takes 1.msg as its high-water mark and never exports it, so a
#    message netattach numbered 1 would never leave. A placeholder that is no
#    file attach (190-byte header: From, To, Subject, no attribute bit; one
#    line of text) makes netattach number its messages from 2.
if [ ! -e "$NETMAIL/1.msg" ] && [ ! -e "$NETMAIL/1.MSG" ]; then
  { printf '%-36s%-36s%-72s' Sysop Sysop placeholder | tr ' ' '\000'; head -c 46 /dev/zero
    printf 'Placeholder: crashmail never exports 1.msg.\r\000'; } > "$NETMAIL/1.msg"
fi

# 2. netattach writes a message for every new file of its SEND folders, only
#    while --check finds nothing wrong (its report is shown when it does).
cd "$WORK"
check=$("$NETATTACH" --check) || { status=$?; printf '%s\n' "$check" >&2; exit "$status"; }
"$NETATTACH"

# 3. crashmail packs the messages and copies their files for binkd.
if [ ! -d "$CRASHMAIL_DIR/C:" ]; then
  echo "node-run.sh: $CRASHMAIL_DIR/C: is missing; make it: ln -s /srv/fido '$CRASHMAIL_DIR/C:'" >&2
  exit 1
fi
cd "$CRASHMAIL_DIR"
"$CRASHMAIL" SETTINGS "$CRASHMAIL_PREFS" SCAN

# 4. binkd calls the nodes that have mail waiting, sends it and quits.
"$BINKD" -p "$BINKD_CFG"

# 5. Sent files leave the SEND folders (the messages' KFS and K/S flags), with
#    a netattach that has --purge-sent; an older one leaves them, and their
#    messages keep them from being attached again.
if "$NETATTACH" --help | grep -q -e '--purge-sent'; then
  cd "$WORK"
  "$NETATTACH" --purge-sent
fi
