#include "recording/PendingSummaries.h"

#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"
#include "platform/core/ReferenceDate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace brevio {

PendingSummaries::PendingSummaries() : m_file(appDataFolder() + QStringLiteral("/pending-summaries.json")) {}

PendingSummaries::PendingSummaries(QString file) : m_file(std::move(file)) {}

int64_t PendingSummaries::retryDelay(int64_t attempts) {
  switch (attempts) {
    case 1:
      return 3'600;
    case 2:
      return 14'400;
    case 3:
      return 43'200;
    default:
      return 86'400;
  }
}

QByteArray PendingSummaries::encode(const std::vector<Entry>& entries) {
  QJsonArray array;
  for (const Entry& entry : entries) {
    QJsonObject object;
    object.insert(QStringLiteral("note"), entry.note.toString(QUrl::FullyEncoded));
    object.insert(QStringLiteral("attempts"), qint64(entry.attempts));
    object.insert(QStringLiteral("nextAt"), referenceSeconds(entry.nextAt));
    array.append(object);
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

bool PendingSummaries::decode(const QByteArray& json, std::vector<Entry>* entries) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return false;
  std::vector<Entry> decoded;
  for (const QJsonValue& value : document.array()) {
    if (!value.isObject()) return false;
    const QJsonObject object = value.toObject();
    const QJsonValue note = object.value(QStringLiteral("note"));
    const QJsonValue attempts = object.value(QStringLiteral("attempts"));
    const QJsonValue nextAt = object.value(QStringLiteral("nextAt"));
    if (!note.isString() || !attempts.isDouble() || !nextAt.isDouble()) return false;
    const QUrl url(note.toString(), QUrl::StrictMode);
    const double count = attempts.toDouble();
    if (!url.isValid() || url.isEmpty() || count != std::trunc(count) || !std::isfinite(nextAt.toDouble()))
      return false;
    decoded.push_back(Entry{url, int64_t(count), dateFromReferenceSeconds(nextAt.toDouble())});
  }
  *entries = std::move(decoded);
  return true;
}

std::vector<PendingSummaries::Entry> PendingSummaries::entries() const {
  QFile file(m_file);
  if (!file.open(QIODevice::ReadOnly)) return {};
  std::vector<Entry> result;
  if (!decode(file.readAll(), &result)) return {};
  return result;
}

bool PendingSummaries::save(const std::vector<Entry>& entries) const {
  if (entries.empty()) {
    QFile::remove(m_file);
    return !QFileInfo::exists(m_file);
  }
  makeOwnerOnlyFolder(QFileInfo(m_file).absolutePath());
  return writeFileAtomically(m_file, encode(entries)).ok;
}

bool PendingSummaries::add(const QUrl& note, const QDateTime& now) const {
  std::vector<Entry> queue = entries();
  std::erase_if(queue, [&](const Entry& entry) { return entry.note == note; });
  queue.push_back(Entry{note, 0, now.addSecs(kFirstTryDelay)});
  return save(queue);
}

void PendingSummaries::remove(const QUrl& note) const {
  std::vector<Entry> queue = entries();
  std::erase_if(queue, [&](const Entry& entry) { return entry.note == note; });
  save(queue);
}

bool PendingSummaries::recordFailure(const QUrl& note, const QDateTime& now) const {
  std::vector<Entry> queue = entries();
  const auto found = std::find_if(queue.begin(), queue.end(), [&](const Entry& entry) { return entry.note == note; });
  if (found == queue.end()) return false;
  found->attempts += 1;
  if (found->attempts > kMaxAttempts) {
    queue.erase(found);
    save(queue);
    return false;
  }
  found->nextAt = now.addSecs(retryDelay(found->attempts));
  return save(queue);
}

}  // namespace brevio
