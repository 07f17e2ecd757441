"""The speed benchmark's peer: faster-whisper's time for each of the clips.

Arguments: the CTranslate2 model's folder, the compute type ("float32" or
"int8"), the thread count, then the clips, each a file of 16 kHz mono
float32 samples (little-endian). The process is pinned to the first cores,
as many as the threads, and the model runs on that many threads; each clip
is decoded as the accuracy peer decodes it (greedy, the default prompt,
temperature fallback, the language detected on the first 30 s). The model
loads, and decodes five seconds once, before any clip is timed. Writes one
JSON line per clip: the seconds its transcription took (every segment
read), how many words it read, and its text (for the words it read wrong).
"""

import json
import os
import sys
import time

import numpy
from faster_whisper import WhisperModel


def main():
    folder, compute_type, threads, clips = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    # The first cores of those this process may use (a bench under taskset keeps to its own).
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:threads])
    model = WhisperModel(folder, device="cpu", compute_type=compute_type, cpu_threads=threads)
    # Its first transcription sets up what every later one reuses; ours
    # likewise decodes a few seconds before it is timed.
    list(model.transcribe(numpy.fromfile(clips[0], dtype="<f4")[: 5 * 16000], beam_size=1)[0])
    for clip in clips:
        audio = numpy.fromfile(clip, dtype="<f4")
        started = time.perf_counter()
        segments, _ = model.transcribe(audio, beam_size=1)
        text = " ".join(segment.text.strip() for segment in segments)
        seconds = time.perf_counter() - started
        print(json.dumps({"seconds": seconds, "words": len(text.split()), "text": text}), flush=True)


if __name__ == "__main__":
    main()
