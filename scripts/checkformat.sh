#!/usr/bin/env bash
# Checks that every tracked C/C++ source is formatted as .clang-format says; changes
# nothing. Exits non-zero, naming the files, when any differs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || { echo "checkformat: $format not found" >&2; exit 2; }
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
[ ${#files[@]} -gt 0 ] || { echo "checkformat: no tracked sources found" >&2; exit 2; }
# One run over all files; each difference is reported as "<file>:<line>:<col>: error: ...".
if ! out=$(printf '%s\0' "${files[@]}" | xargs -0 "$format" --dry-run -Werror --style=file 2>&1); then
  printf '%s\n' "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u | sed 's/^/checkformat: not formatted: /'
  echo "checkformat: run clang-format -i on the files above" >&2
  exit 1
fi
echo "checkformat: ${#files[@]} files formatted"
