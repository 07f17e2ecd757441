# Starts a private PulseAudio daemon for the audio tests: a null sink
# "speaker" (the default output) and a source "microphone" fed by the null
# sink "microphone_in". Exports PULSE_SERVER for tests that need a sound
# server, and BREVIO_PULSEAUDIO=1 so the audio integration tests, which start
# a daemon of their own per test (they switch the defaults), know they can.
# Without a sound server the run stops here: its audio tests would only skip.
for brevio_pulse_tool in pulseaudio pactl; do
  command -v "$brevio_pulse_tool" >/dev/null 2>&1 && continue
  echo "pulseaudio.sh: $brevio_pulse_tool is missing (Debian packages pulseaudio, pulseaudio-utils); run ./scripts/setup --packages tests" >&2
  exit 1
done
brevio_pulse_dir="$BREVIO_TEST_RUN_DIR/pulse"
mkdir -p "$brevio_pulse_dir"
cat >"$brevio_pulse_dir/test.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$brevio_pulse_dir/native
load-module module-null-sink sink_name=speaker rate=48000 channels=2
load-module module-null-sink sink_name=microphone_in rate=48000 channels=1
load-module module-remap-source source_name=microphone master=microphone_in.monitor
set-default-sink speaker
set-default-source microphone
PA
HOME="$brevio_pulse_dir" XDG_RUNTIME_DIR="$brevio_pulse_dir" \
  pulseaudio -n -F "$brevio_pulse_dir/test.pa" --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --disable-shm=yes --log-target=file:"$brevio_pulse_dir/daemon.log" &
brevio_pulse_pid=$!
brevio_on_exit "kill $brevio_pulse_pid 2>/dev/null; wait $brevio_pulse_pid 2>/dev/null"
for _ in $(seq 100); do
  [ -S "$brevio_pulse_dir/native" ] && break
  sleep 0.1
done
if [ -S "$brevio_pulse_dir/native" ]; then
  export PULSE_SERVER="unix:$brevio_pulse_dir/native"
  export BREVIO_PULSEAUDIO=1
else
  echo "pulseaudio.sh: the test daemon did not start; its log:" >&2
  cat "$brevio_pulse_dir/daemon.log" >&2 || true
  exit 1
fi
