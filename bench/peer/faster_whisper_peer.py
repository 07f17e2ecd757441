"""The accuracy benchmark's peer: faster-whisper over the benchmark's own clips.

Arguments: the CTranslate2 model's folder, the prompt mode ("previous-text",
the peer's default, each window prompted with the text before it; or
"no-prompt", condition_on_previous_text=False), then the clips, each a file
of 16 kHz mono float32 samples (little-endian). Decodes each as the peer's
users most often do on a CPU: greedy (one beam), fp32, temperature fallback
and four threads, the language detected on the first 30 s. Writes one JSON line per clip: its language, the seconds it took and
its segments (start, end, text).
"""

import json
import sys
import time

import numpy
from faster_whisper import WhisperModel

MODES = {"previous-text": True, "no-prompt": False}


def main():
    folder, mode, clips = sys.argv[1], sys.argv[2], sys.argv[3:]
    if mode not in MODES:
        sys.exit(f"unknown prompt mode {mode!r}: give one of {', '.join(MODES)}")
    # Its default of four threads: more only fight for cores on a busy machine.
    model = WhisperModel(folder, device="cpu", compute_type="float32")
    for clip in clips:
        audio = numpy.fromfile(clip, dtype="<f4")
        started = time.perf_counter()
        segments, info = model.transcribe(audio, beam_size=1, condition_on_previous_text=MODES[mode])
        read = [{"start": s.start, "end": s.end, "text": s.text} for s in segments]
        seconds = time.perf_counter() - started
        print(json.dumps({"language": info.language, "seconds": seconds, "segments": read}), flush=True)


if __name__ == "__main__":
    main()
