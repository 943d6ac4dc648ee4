#!/usr/bin/env bash
# Makes a wine prefix whose screen has the DPI given (120 is Windows' 125 %
# text size), for the layout checks at that size: a prefix of its own, as
# the setting holds for every program of a prefix. Kept once made; made
# anew when an earlier attempt did not end.
#   wine_dpi_prefix.sh WINE PREFIX DPI
set -u
wine=$1
prefix=$2
dpi=$3
done_mark="$prefix/.logpixels-$dpi"
[ -f "$done_mark" ] && exit 0
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$prefix"
run() { timeout 600 "$@" || { echo "wine_dpi_prefix: $* failed" >&2; exit 1; }; }
run "$wine" wineboot -i
run wineserver -w
# Where wine reads the screen's DPI: the user's desktop key, and the older
# machine-wide fonts key.
run "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f
run "$wine" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
  /v LogPixels /t REG_DWORD /d "$dpi" /f
run wineserver -w
touch "$done_mark"
