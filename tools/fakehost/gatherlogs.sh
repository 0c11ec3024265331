#!/bin/sh
# Stand-in for the update manager's log collector: writes an archive of the size the
# test chose (the file gatherlogs.size in the state directory, else 10 bytes) into its
# working directory and names it on its output, as the real script does. The archive's
# name is the first line of gatherlogs.name when that file exists, else
# ORRERY_QUILL_Logs_localhost.tar.gz; a name holding "/" is printed but no file is made
# for it. The working directory of each call is appended to gatherlogs.cwd.
# A copy staged with a tool kit finds the shared part on PATH.
here=$(dirname "$(readlink -f "$0")")
if [ -r "$here/fakehost.sh" ]; then . "$here/fakehost.sh"; else . fakehost.sh; fi
fake_record gatherlogs.sh "$@"
pwd >>"$FAKE_STATE/gatherlogs.cwd"
fake_answer gatherlogs.sh ""
size=10
[ -e "$FAKE_STATE/gatherlogs.size" ] && size=$(cat "$FAKE_STATE/gatherlogs.size")
name=ORRERY_QUILL_Logs_localhost.tar.gz
[ -e "$FAKE_STATE/gatherlogs.name" ] && name=$(sed -n 1p "$FAKE_STATE/gatherlogs.name")
case "$name" in
  */*) ;;
  ?*) head -c "$size" /dev/urandom >"./$name" ;;
esac
echo "Log archive created: $name"
