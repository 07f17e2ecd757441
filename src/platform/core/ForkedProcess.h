#pragma once

#include "platform/core/ProcessRunner.h"

namespace brevio {

// Runs `request` in a child forked here, for a request whose child does more
// than start its program (ProcessRequest::inChildBeforeStart): that child
// may stay behind, between this process and the program, for as long as the
// program runs, which a process started by QProcess may not. Blocks; the
// output is collected, standard input written, the time-out,
// ProcessRequest::stopWhen and ProcessRequest::abandonWhen kept. A child that does not end is asked to end
// (SIGTERM), then killed after 2 s.
ProcessResult runForked(const ProcessRequest& request);

}  // namespace brevio
