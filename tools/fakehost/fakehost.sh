# Shared part of the fake ESXi host tools (sourced, not run). Every tool records its
# call and answers from the test's answer files when they exist, else in the real
# tool's own format.
#
# State directory: $QUILL_FAKEHOST_STATE, else $QUILL_HOST_ROOT/fakehost, else
# ${TMPDIR:-/tmp}/quill-fakehost.
#   calls.log                 one line per call: the tool and its arguments, tab-separated
#                             (backslash, tab and line feed written as \\, \t and \n)
#   answers/TOOL.KEY.out      standard output for the sub-command KEY (esxcli: the words
#   answers/TOOL.KEY.err      before the first option, joined with "."), its standard
#   answers/TOOL.KEY.rc       error and exit code; TOOL.out/.err/.rc answer every call
#   answers/TOOL.KEY@N.*      the answer of the N-th call of that sub-command only (1 first)
#   answers/TOOL.KEY.hold     while it exists the call waits before it answers (a slow or
#   answers/TOOL.KEY@N.hold   hung tool); the test removes it to let the call go on
#   held                      the pid of each call that waited on a hold, one a line
#   counts/TOOL.KEY           how many calls of the sub-command there were
#   mounts                    the fake mount table ("DEV on DIR type iso9660 (ro)")
#   unfinished_update         esxcli: while it exists every install is refused as after an
#                             update that was broken off; the fake reboot removes it
#   uptime                    esxcli's uptime: "BASE_US SINCE_NS", BASE_US microseconds until
#                             the real time SINCE_NS, growing after it at QUILL_CLOCK_SCALE

# The tools are called often (and inside timed runs): what they do themselves stays in
# the shell, without a program started for it where a builtin will do.
if [ -n "${QUILL_FAKEHOST_STATE:-}" ]; then
  FAKE_STATE=$QUILL_FAKEHOST_STATE
elif [ -n "${QUILL_HOST_ROOT:-}" ]; then
  FAKE_STATE=$QUILL_HOST_ROOT/fakehost
else
  FAKE_STATE=${TMPDIR:-/tmp}/quill-fakehost
fi
[ -d "$FAKE_STATE/answers" ] || mkdir -p "$FAKE_STATE/answers"

FAKE_NL='
'
FAKE_TAB=$(printf '\t')

# fake_escape TEXT: the text with backslash, tab and line feed written as \\, \t, \n.
fake_escape() {
  case "$1" in
    *\\* | *"$FAKE_TAB"* | *"$FAKE_NL"*)
      v=$(printf '%sx' "$1" | sed -e 's/\\/\\\\/g' -e "s/$FAKE_TAB/\\\\t/g" |
        sed -e ':a' -e 'N' -e '$!ba' -e 's/\n/\\n/g')
      printf '%s' "${v%x}"
      ;;
    *) printf '%s' "$1" ;;
  esac
}

# fake_record TOOL ARGS...: appends the call to calls.log, one line per call.
fake_record() {
  {
    printf '%s' "$1"
    shift
    for a in "$@"; do
      case "$a" in
        *\\* | *"$FAKE_TAB"* | *"$FAKE_NL"*) printf '\t%s' "$(fake_escape "$a")" ;;
        *) printf '\t%s' "$a" ;;
      esac
    done
    printf '\n'
  } >>"$FAKE_STATE/calls.log"
}

# fake_key ARGS...: the sub-command words before the first option, joined with ".".
fake_key() {
  k=
  for a in "$@"; do
    case "$a" in -*) break ;; esac
    k="${k:+$k.}$a"
  done
  case "$k" in
    *[!A-Za-z0-9_.]*) printf '%s' "$k" | tr -c 'A-Za-z0-9_.' '_' ;;
    *) printf '%s' "$k" ;;
  esac
}

# fake_answer TOOL KEY: when the test left an answer for this call, prints it and exits
# with its code; otherwise returns so the tool can print its default.
fake_answer() {
  [ -d "$FAKE_STATE/counts" ] || mkdir -p "$FAKE_STATE/counts"
  counter="$FAKE_STATE/counts/$1${2:+.$2}"
  n=0
  [ -e "$counter" ] && read -r n <"$counter"
  n=$((${n:-0} + 1))
  echo "$n" >"$counter"
  for hold in "$FAKE_STATE/answers/$1${2:+.$2}@$n.hold" "$FAKE_STATE/answers/$1${2:+.$2}.hold"; do
    [ -e "$hold" ] || continue
    echo "$$" >>"$FAKE_STATE/held"
    while [ -e "$hold" ]; do sleep 0.05; done
    break
  done
  set -- "$FAKE_STATE/answers/$1${2:+.$2}" "$FAKE_STATE/answers/$1" "${2:-}"
  bases="$1@$n${FAKE_NL}$1"
  [ -n "$3" ] && bases="$bases${FAKE_NL}$2"
  old_ifs=$IFS
  IFS=$FAKE_NL
  for base in $bases; do
    IFS=$old_ifs
    if [ -e "$base.out" ] || [ -e "$base.err" ] || [ -e "$base.rc" ]; then
      [ -e "$base.out" ] && cat "$base.out"
      [ -e "$base.err" ] && cat "$base.err" >&2
      rc=0
      [ -e "$base.rc" ] && rc=$(cat "$base.rc")
      exit "$rc"
    fi
  done
  IFS=$old_ifs
  return 0
}
