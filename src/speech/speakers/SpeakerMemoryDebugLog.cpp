#include "speech/speakers/SpeakerMemoryDebugLog.h"

#include "platform/core/AppPaths.h"
#include "speech/whisper/LiveSpeakerLines.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace brevio {

QString debugLogStamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")); }

QString SpeakerMemoryDebugLog::folder() { return appDataPath(QStringLiteral("speaker-memory-debug")); }

std::optional<SpeakerMemoryDebugLog> SpeakerMemoryDebugLog::open(const QString& stamp) {
  if (!speakerMemoryEnabled()) return std::nullopt;
  QDir().mkpath(folder());
  QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString path = folder() + QLatin1Char('/') + stamp + QStringLiteral(".csv");
  if (!QFile::exists(path)) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      file.write(QByteArray(kHeader) + '\n');
    }
  }
  return SpeakerMemoryDebugLog(path);
}

void SpeakerMemoryDebugLog::append(const QString& row) const {
  // Opening never creates the file: one deleted during the meeting stays gone.
  if (!QFile::exists(m_path)) return;
  QFile file(m_path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly)) return;
  file.write(row.toUtf8() + '\n');
}

}  // namespace brevio
