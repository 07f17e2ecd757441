#pragma once

namespace brevio {

// The highest descriptor number this process may open, plus one: where
// close_range is refused (a seccomp profile answering EPERM, a kernel before
// 5.9 answering ENOSYS) the calls below act on the descriptors
// /proc/self/fd lists, and where that cannot be read either they loop up to
// this limit. Taken before a fork, as it is no call a forked child of a
// threaded process may make.
int openDescriptorLimit();

// Closes every descriptor from `first` up; for a forked child, before or
// instead of exec: only system calls.
void closeDescriptorsFrom(int first, int limit) noexcept;

// Marks every descriptor from `first` up to close when the process starts
// its program, for a child that needs some of them until then.
void closeOnExecFrom(int first, int limit) noexcept;

}  // namespace brevio
