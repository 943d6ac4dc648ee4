# The wine prefix of scripts/test's win64 phase. Sourced.

# Makes the prefix named by WINEPREFIX and waits until it is ready: wineboot
# creates it and returns while its wine server is still shutting down (a wine
# program started then may fail to start, with no output). So wait for that
# server to end, start one that stays until the tests are done, and check
# that a program runs in the prefix. Then every test program of the run talks
# to the same server, which also spares each of them a server start.
wine_prefix_ready() { # the Unix path that the prefix's COM1 maps to
  local com1=$1
  echo "== wineboot" &&
    timeout 600 wineboot -i &&
    echo "== waiting for the first server to end" &&
    timeout 300 wineserver -w &&
    echo "== COM1 mapped to the serial test's link (wine reads the key when it starts)" &&
    timeout 300 wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$com1" /f &&
    timeout 300 wineserver -w &&
    echo "== persistent server" &&
    wineserver -p &&
    timeout 300 wine cmd /c echo ready | tr -d '\r' | grep -qx ready &&
    echo "== ready"
}
