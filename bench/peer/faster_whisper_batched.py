"""The batched-decode benchmark's peer: faster-whisper's time and text for
one clip, read sequentially or by its BatchedInferencePipeline.

Arguments: the CTranslate2 model's folder (the base model readied by
faster-whisper-env), another model's folder to read with instead ("-" for
none), the compute type ("float32" or "int8"), the thread count, the batch
size (0: the sequential transcribe), then the clip, a file of 16 kHz mono
float32 samples (little-endian). The process is pinned to the first cores,
as many as the threads. Greedy either way, as ours is; the sequential reader
keeps its default prompt (the text before each window); the batched one
cuts the clip by its own voice measure, as it does by default, and decodes
its chunks without timestamps unless BREVIO_BENCH_PEER_TIMESTAMPS is set,
which shows what its batched reading owes to that; the sequential reader
keeps its timestamps unless BREVIO_BENCH_PEER_NO_TIMESTAMPS is set. The model
loads, and reads five seconds once, before the clip is timed. Writes one
JSON line: the seconds the transcription took (every segment read) and its
text.
"""

import json
import os
import sys
import time

import numpy
from faster_whisper import BatchedInferencePipeline, WhisperModel


def main():
    folder, other, compute_type, threads, batch, clip = sys.argv[1:7]
    threads, batch = int(threads), int(batch)
    if other != "-":
        folder = other
    # The first cores of those this process may use (a bench under taskset keeps to its own).
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:threads])
    model = WhisperModel(folder, device="cpu", compute_type=compute_type, cpu_threads=threads)
    audio = numpy.fromfile(clip, dtype="<f4")
    if batch > 0:
        pipeline = BatchedInferencePipeline(model=model)
        timed = "BREVIO_BENCH_PEER_TIMESTAMPS" in os.environ
        read = lambda samples: pipeline.transcribe(
            samples, beam_size=1, batch_size=batch, without_timestamps=not timed
        )
    else:
        plain = "BREVIO_BENCH_PEER_NO_TIMESTAMPS" in os.environ
        read = lambda samples: model.transcribe(samples, beam_size=1, without_timestamps=plain)
    list(read(audio[: 5 * 16000])[0])
    started = time.perf_counter()
    segments, _ = read(audio)
    text = "".join(segment.text for segment in segments)
    seconds = time.perf_counter() - started
    print(json.dumps({"seconds": seconds, "text": text.strip()}), flush=True)


if __name__ == "__main__":
    main()
