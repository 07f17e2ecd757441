#pragma once

namespace brevio::engine {

// Matrix work runs on `asked` threads when above 0 (at most 256), else on
// the machine's cores.
int inferenceThreadCount(long long asked);
// Sizes the worker pool to `threads` and keeps OpenBLAS on the calling thread.
void applyInferenceThreads(int threads);

}  // namespace brevio::engine
