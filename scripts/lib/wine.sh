# Sourced by the test scripts: a fresh Wine prefix in a temporary folder, Windows 10 mode.
wine_start() {
  export WINEDEBUG=-all
  export WINEPREFIX="${WINEPREFIX_OVERRIDE:-$(mktemp -d /tmp/morlinex-wine.XXXXXX)}"
  export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono/Gecko install prompts
  wineboot -i >/dev/null 2>&1
  winecfg -v win10 >/dev/null 2>&1
  wineserver -p >/dev/null 2>&1 || true       # keep the server up between runs
}

wine_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
    case "$WINEPREFIX" in /tmp/morlinex-wine.*) rm -rf "$WINEPREFIX" ;; esac
  fi
}
