#include "team/BlobVersion.h"

#include <QStringList>

namespace brevio {

std::optional<qint64> versionCounter(const QString& version) {
  const QStringList pieces = version.split(QLatin1Char('-'), Qt::SkipEmptyParts);
  if (pieces.isEmpty()) return std::nullopt;
  QString first = pieces.first();
  if (first.startsWith(QLatin1Char('+'))) first.remove(0, 1);
  if (first.isEmpty()) return std::nullopt;
  for (const QChar character : first)
    if (character < QLatin1Char('0') || character > QLatin1Char('9')) return std::nullopt;
  bool ok = false;
  const qint64 value = first.toLongLong(&ok);
  if (!ok) return std::nullopt;  // overflow
  return value;
}

QString versionWriter(const QString& version) {
  const qsizetype hyphen = version.indexOf(QLatin1Char('-'));
  return hyphen < 0 ? QString() : version.mid(hyphen + 1);
}

bool isVersionBelow(const QString& candidate, const QString& known) {
  if (candidate == known) return false;
  const auto candidateCounter = versionCounter(candidate);
  const auto knownCounter = versionCounter(known);
  if (!candidateCounter || !knownCounter) return false;
  return *candidateCounter <= *knownCounter;
}

QString makeVersion(qint64 counter, const QString& deviceId) {
  return QString::number(counter) + QLatin1Char('-') + deviceId;
}

bool isSaneCounter(qint64 counter) { return counter >= -kMaxServiceCounter && counter <= kMaxServiceCounter; }

}  // namespace brevio
