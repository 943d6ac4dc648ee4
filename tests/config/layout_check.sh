#!/usr/bin/env bash
# Runs one of the configuration program's shot programs over every window it
# lists, in the language given, with the layout check failing a window whose
# texts do not fit, whose controls lie on each other or outside their parent,
# or that has a blank button. One process per window, as the pictures are
# taken; each bounded in time. A Windows build's program runs through the
# runner given after the language (the wine wrapper that ctest uses).
# $ZUV_LAYOUT_SHOTS, when set, names the windows to check (blank between
# names) instead of every window the program lists.
#   layout_check.sh PROGRAM de|en [RUNNER...]
set -u
prog=$1
lang=$2
shift 2
runner=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

names=$(timeout 60 "${runner[@]}" "$prog" 2>/dev/null | tr -d '\r' | sed -n 's/^shot //p')
[ -n "$names" ] || { echo "layout_check: $prog listed no windows" >&2; exit 1; }
if [ -n "${ZUV_LAYOUT_SHOTS:-}" ]; then
  for want in $ZUV_LAYOUT_SHOTS; do
    printf '%s\n' $names | grep -qxF "$want" || { echo "layout_check: $prog lists no window $want" >&2; exit 1; }
  done
  names=$ZUV_LAYOUT_SHOTS
fi
failed=0
count=0
for name in $names; do
  count=$((count + 1))
  if ! ZUV_SHOTS="$work" ZUV_SHOT="$name" ZUV_LANG="$lang" ZUV_LAYOUT_CHECK=1 \
      timeout 120 "${runner[@]}" "$prog" >"$work/log" 2>&1; then
    failed=$((failed + 1))
    echo "=== $name ($lang)"
    grep -v -e '^\[' -e '^Running main' -e '^Note: Google Test filter' -e 'Gtk-' -e '^$' "$work/log" |
      head -n 80
  fi
done
echo "layout_check: $failed of $count windows failed ($lang)"
[ "$failed" -eq 0 ]
