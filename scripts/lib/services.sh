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

# A PulseAudio server of our own with one null sink, for Wine's audio driver: what is
# played into "Null Output" comes back on the capture endpoint "Monitor of Null Output".
# Everything it keeps lives in a private folder (CI runs as root, where PulseAudio would
# otherwise share /root's runtime folder with any other server on the machine).
start_null_sink_server() {
  local dir
  dir="$(mktemp -d /tmp/morlinex-pulse.XXXXXX)"
  _morlinex_pulse_dir="$dir"
  HOME="$dir" XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no --disable-shm=yes \
      --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
      --load="module-null-sink sink_name=morlinex_null rate=48000" \
      --log-target=file:"$dir/server.log" >/dev/null 2>&1 &
  _morlinex_service_pids+=("$!")
  export PULSE_SERVER="unix:$dir/native"
  for _ in $(seq 100); do
    if pactl info >/dev/null 2>&1; then
      pactl set-default-sink morlinex_null && pactl set-default-source morlinex_null.monitor || return 1
      # The Windows build's audio tests fail, rather than skip, without the sink.
      export MORLINEX_EXPECT_NULL_SINK=1
      return 0
    fi
    sleep 0.1
  done
  echo "PulseAudio did not start (see $dir/server.log)" >&2
  return 1
}

services_start() {
  start_xvfb && start_null_sink_server
}

services_stop() {
  local pid
  for pid in "${_morlinex_service_pids[@]}"; do
    kill "$pid" >/dev/null 2>&1 || true
  done
  _morlinex_service_pids=()
  if [ -n "${_morlinex_pulse_dir:-}" ]; then
    rm -rf "$_morlinex_pulse_dir"
    _morlinex_pulse_dir=""
  fi
  unset PULSE_SERVER MORLINEX_EXPECT_NULL_SINK
}
