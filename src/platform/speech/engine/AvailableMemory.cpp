#include "platform/speech/engine/AvailableMemory.h"

#include <QFile>

namespace brevio::engine {

std::size_t availableMemoryBytes(std::size_t otherwise) {
  QFile file(QStringLiteral("/proc/meminfo"));
  if (!file.open(QIODevice::ReadOnly)) return otherwise;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (!line.startsWith("MemAvailable:")) continue;
    bool ok = false;
    const qulonglong kilobytes = line.mid(13).trimmed().split(' ').front().toULongLong(&ok);
    return ok ? static_cast<std::size_t>(kilobytes) * 1024 : otherwise;
  }
  return otherwise;
}

}  // namespace brevio::engine
