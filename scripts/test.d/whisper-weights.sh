# Fetches the published Whisper base and large-v3-turbo weights
# (scripts/real-whisper-weights) for the tests that judge recognition, and
# exports BREVIO_REAL_WHISPER_BASE and BREVIO_REAL_WHISPER_LARGE.
# Without them the run goes on: those tests fail, each saying why.
if brevio_whisper_hub=$("$root/scripts/real-whisper-weights"); then
  export BREVIO_REAL_WHISPER_BASE="$brevio_whisper_hub"
else
  echo "whisper-weights.sh: the real Whisper base weights could not be had; the recognition tests will fail" >&2
fi
if brevio_whisper_hub=$("$root/scripts/real-whisper-weights" large); then
  export BREVIO_REAL_WHISPER_LARGE="$brevio_whisper_hub"
else
  echo "whisper-weights.sh: the real Whisper large-v3-turbo weights could not be had; the large model's tests will fail" >&2
fi
