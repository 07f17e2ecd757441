#pragma once

#include <cstddef>

#include <sys/types.h>

namespace brevio {

// write(2) into a pipe whose reader may be gone: that fails with EPIPE
// instead of ending this process. SIGPIPE is held back in the calling thread
// for the write, and the one the write raised is taken, so the process's own
// handling of SIGPIPE stays as it is for everyone else.
ssize_t writeWithoutPipeSignal(int descriptor, const void* data, std::size_t size);

}  // namespace brevio
