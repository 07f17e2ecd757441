#include "platform/core/PipeWrite.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>
#include <unistd.h>

namespace brevio {

ssize_t writeWithoutPipeSignal(int descriptor, const void* data, std::size_t size) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  // One pending already is someone else's, and must still reach them.
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  const bool pendingAlready = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t written = ::write(descriptor, data, size);
  const int failure = errno;
  if (written < 0 && failure == EPIPE && !pendingAlready) {
    const timespec none{};
    while (::sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = failure;
  return written;
}

}  // namespace brevio
