#include "app/CrashReporter.h"

#include <atomic>

namespace brevio {
namespace {
std::atomic<bool> g_started{false};
}

void CrashReporter::start() { g_started.store(true); }

bool CrashReporter::isStarted() { return g_started.load(); }

}  // namespace brevio
