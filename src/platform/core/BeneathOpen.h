#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace brevio {

// Opens `path` (relative, "/"-separated, no "." or ".." components) beneath
// the folder `directory` refers to, following no link on the way, the last
// component included, and no magic link. Returns the new descriptor (always
// close-on-exec), or -errno: ELOOP or ENOTDIR where a link stood in the way,
// EXDEV where the path would leave the folder.
//
// openat2() where the kernel has it and lets this process call it (a
// seccomp filter may answer ENOSYS or EPERM), else openBeneathByComponents().
int openBeneath(int directory, const QByteArray& path, int flags, mode_t mode = 0);

// The same, one component at a time from `directory`, each opened with
// O_NOFOLLOW: for kernels before openat2 (Linux 5.6) and processes refused
// it. It answers as openat2 does for every flag the callers use.
int openBeneathByComponents(int directory, const QByteArray& path, int flags, mode_t mode = 0);

}  // namespace brevio
