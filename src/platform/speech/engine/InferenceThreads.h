#pragma once

namespace brevio::whisper {

// Matrix work runs on this many threads: the setting `whisperThreadCount`
// when above 0, else the machine's cores. Both engines read it.
int inferenceThreadCount();
// Sizes the worker pool to `threads` and keeps OpenBLAS on the calling thread.
void applyInferenceThreads(int threads);

}  // namespace brevio::whisper
