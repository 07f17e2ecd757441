#pragma once

#include <QString>

namespace brevio {

// On a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) writes a crash
// log "Tavlin-<launch ms>-<pid>.ips" into `folder`: a first line of JSON
// naming the application, then the stack. Everything the handler touches is
// prepared here, because only async-signal-safe calls may run in it. The
// handler runs on an alternate stack of the installing thread, so a stack
// overflow there still writes its log. Partial logs of copies no longer
// running are deleted; those of running copies are theirs.
void installFatalSignalHandler(const QString& folder);
// A clean quit: drops the prepared file.
void uninstallFatalSignalHandler();

}  // namespace brevio
