#include "recording/RecordingName.h"

#include <QDir>

namespace brevio {

QString recordingStamp(const QDateTime& started) {
  return started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
}

bool isOwnRecording(const QString& audio, const QDateTime& started, const QString& recordingsFolder) {
  if (!started.isValid()) return false;
  QString name = audio;
  if (audio.contains(u'/')) {
    const QString cleaned = QDir::cleanPath(audio);
    const QString folder = QDir::cleanPath(recordingsFolder) + u'/';
    if (!cleaned.startsWith(folder)) return false;
    name = cleaned.mid(folder.size());
    if (name.contains(u'/')) return false;
  }
  if (!name.endsWith(QLatin1String(".m4a"))) return false;
  name.chop(4);
  const QString stamp = recordingStamp(started);
  if (name == stamp) return true;
  const QString imported = stamp + QStringLiteral("-import-");
  return name.size() > imported.size() && name.startsWith(imported);
}

}  // namespace brevio
