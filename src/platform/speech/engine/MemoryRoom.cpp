#include "platform/speech/engine/MemoryRoom.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <limits>

namespace brevio::engine {

namespace {

constexpr char kFilesVariable[] = "BREVIO_MEMORY_FILES";

std::optional<QByteArray> contentsOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

// The folder of this process's group under the unified hierarchy, else
// under the older memory controller's; empty when neither is mounted.
struct GroupFiles {
  QString limit;
  QString usage;
};

GroupFiles groupFiles() {
  const std::optional<QByteArray> groups = contentsOf(QStringLiteral("/proc/self/cgroup"));
  if (!groups) return {};
  for (const QByteArray& line : groups->split('\n')) {
    const QList<QByteArray> fields = line.split(':');
    if (fields.size() < 3) continue;
    const QString path = QString::fromUtf8(fields.mid(2).join(':'));
    if (fields[0] == "0" && fields[1].isEmpty()) {
      const QString folder = QStringLiteral("/sys/fs/cgroup") + path;
      if (QFile::exists(folder + QStringLiteral("/memory.max")))
        return {folder + QStringLiteral("/memory.max"), folder + QStringLiteral("/memory.current")};
    }
    if (fields[1].split(',').contains("memory")) {
      for (const QString& folder : {QStringLiteral("/sys/fs/cgroup/memory") + path, QStringLiteral("/sys/fs/cgroup/memory")})
        if (QFile::exists(folder + QStringLiteral("/memory.limit_in_bytes")))
          return {folder + QStringLiteral("/memory.limit_in_bytes"), folder + QStringLiteral("/memory.usage_in_bytes")};
    }
  }
  return {};
}

std::optional<long long> readGroupFile(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  const std::optional<QByteArray> text = contentsOf(path);
  return text ? groupBytes(*text) : std::nullopt;
}

}  // namespace

std::optional<long long> availableInMeminfo(const QByteArray& meminfo) {
  for (const QByteArray& line : meminfo.split('\n')) {
    if (!line.startsWith("MemAvailable:")) continue;
    bool ok = false;
    const long long kilobytes = line.mid(13).trimmed().split(' ').front().toLongLong(&ok);
    if (!ok || kilobytes < 0) return std::nullopt;
    return kilobytes * 1024;
  }
  return std::nullopt;
}

std::optional<long long> groupBytes(const QByteArray& text) {
  const QByteArray value = text.trimmed();
  if (value.isEmpty() || value == "max") return std::nullopt;
  bool ok = false;
  const long long bytes = value.toLongLong(&ok);
  // The older hierarchy writes "no limit" as the largest page-aligned value.
  if (!ok || bytes < 0 || bytes >= (std::numeric_limits<long long>::max() / 2)) return std::nullopt;
  return bytes;
}

std::optional<long long> memoryRoom(const MemoryReading& reading) {
  std::optional<long long> room = reading.available;
  if (reading.groupLimit) {
    const long long left = std::max(0LL, *reading.groupLimit - reading.groupUsage.value_or(0));
    room = room ? std::min(*room, left) : left;
  }
  return room;
}

MemoryReading readMemory() {
  const QString staged = qEnvironmentVariable(kFilesVariable);
  MemoryReading reading;
  if (!staged.isEmpty()) {
    const QDir folder(staged);
    if (const std::optional<QByteArray> meminfo = contentsOf(folder.filePath(QStringLiteral("meminfo"))))
      reading.available = availableInMeminfo(*meminfo);
    reading.groupLimit = readGroupFile(folder.filePath(QStringLiteral("memory.max")));
    reading.groupUsage = readGroupFile(folder.filePath(QStringLiteral("memory.current")));
    return reading;
  }
  if (const std::optional<QByteArray> meminfo = contentsOf(QStringLiteral("/proc/meminfo")))
    reading.available = availableInMeminfo(*meminfo);
  const GroupFiles group = groupFiles();
  reading.groupLimit = readGroupFile(group.limit);
  reading.groupUsage = readGroupFile(group.usage);
  return reading;
}

QString gigabytesText(long long bytes) {
  return QStringLiteral("%1 GB").arg(double(std::max(0LL, bytes)) / 1e9, 0, 'f', 1);
}

}  // namespace brevio::engine
