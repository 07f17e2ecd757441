#include "platform/speech/engine/AddressSpace.h"

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>

namespace brevio::engine {

std::optional<long long> addressSpaceInUse() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("VmSize:")) continue;
    bool ok = false;
    const long long kilobytes = line.mid(7).trimmed().split(' ').first().toLongLong(&ok);
    if (ok) return kilobytes * 1024;
  }
  return std::nullopt;
}

std::optional<long long> addressSpaceLeft() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const std::optional<long long> mapped = addressSpaceInUse();
  if (!mapped) return std::nullopt;
  return std::max(0LL, static_cast<long long>(limit.rlim_cur) - *mapped);
}

}  // namespace brevio::engine
