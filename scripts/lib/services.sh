# Sourced by the test scripts: the desktop services the Windows build's tests need
# under Wine. Each start function exports what the tests read; services_stop ends
# everything that services_start began.

_morlinex_service_pids=()

# An X display for Wine's Direct3D and DXGI. The GPU checks compare the display list
# with its screen size (MORLINEX_XVFB_SCREEN, width x height).
start_xvfb() {
  local display_number="${MORLINEX_XVFB_DISPLAY:-97}"
  export MORLINEX_XVFB_SCREEN="${MORLINEX_XVFB_SCREEN:-1920x1080}"
  Xvfb ":$display_number" -screen 0 "${MORLINEX_XVFB_SCREEN}x24" -nolisten tcp >/dev/null 2>&1 &
  _morlinex_service_pids+=("$!")
  export DISPLAY=":$display_number"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$display_number" ] && return 0
    sleep 0.1
  done
  echo "Xvfb did not start on $DISPLAY" >&2
  return 1
}

services_start() {
  start_xvfb
}

services_stop() {
  local pid
  for pid in "${_morlinex_service_pids[@]}"; do
    kill "$pid" >/dev/null 2>&1 || true
  done
  _morlinex_service_pids=()
}
