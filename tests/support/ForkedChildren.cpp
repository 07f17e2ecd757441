// Under ThreadSanitizer, the children a test starts (ffmpeg, the reference
// interpreter, the model scripts) are forked, not started in this process's
// memory.
//
// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): until it execs,
// the child runs in the parent's memory, on the parent's thread state.
// ThreadSanitizer takes every clone for a fork, and in a child of a process
// with threads it stops checking the thread that forked, for good, expecting
// an exec soon. In shared memory that thread is the parent's own: from the
// first child on, the test's main thread is no longer checked, and what it
// hands to other threads through atomics or locks is no longer seen as handed
// over, so every later read of it on a worker reads as a race with what the
// main thread wrote before that child. An ordinary fork keeps the child's
// thread state apart; Qt's start of a child works either way (a failed exec
// is told through a pipe), as ThreadSanitizer itself turns vfork() into fork().
#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

namespace {

using Clone = int (*)(int (*)(void*), void*, int, void*, pid_t*, void*, pid_t*);

Clone nextClone() {
  // ThreadSanitizer's own clone, which models a fork.
  static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
  return next;
}

}  // namespace

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) noexcept {
  va_list rest;
  va_start(rest, argument);
  auto* parentTid = va_arg(rest, pid_t*);
  void* tls = va_arg(rest, void*);
  auto* childTid = va_arg(rest, pid_t*);
  va_end(rest);
  constexpr int kInParentsMemory = CLONE_VM | CLONE_VFORK;
  if ((flags & kInParentsMemory) == kInParentsMemory && (flags & CLONE_THREAD) == 0) flags &= ~kInParentsMemory;
  return nextClone()(function, stack, flags, argument, parentTid, tls, childTid);
}

#endif
