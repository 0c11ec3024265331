#!/bin/sh
# Stand-in for the update manager's log collector: writes an archive of the size the
# test chose (the file gatherlogs.size in the state directory, else 10 bytes) into its
# working directory and names it on its output, as the real script does.
. "$(dirname "$(readlink -f "$0")")/fakehost.sh"
fake_record gatherlogs.sh "$@"
fake_answer gatherlogs.sh ""
size=10
[ -e "$FAKE_STATE/gatherlogs.size" ] && size=$(cat "$FAKE_STATE/gatherlogs.size")
name=ORRERY_QUILL_Logs_localhost.tar.gz
head -c "$size" /dev/urandom >"$name"
echo "Log archive created: $name"
