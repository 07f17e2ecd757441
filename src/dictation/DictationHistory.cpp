#include "dictation/DictationHistory.h"

#include "dictation/DictationLog.h"
#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"
#include "platform/core/ReferenceDate.h"
#include "platform/core/SerialExecutor.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace brevio {
namespace {

QString historyFolder() { return QDir(appDataFolder()).filePath(QStringLiteral("dictation-history")); }

QJsonArray encode(const QList<DictationHistory::Entry>& entries) {
  QJsonArray array;
  for (const DictationHistory::Entry& entry : entries)
    array.append(QJsonObject{{QStringLiteral("id"), entry.id.toString(QUuid::WithoutBraces).toUpper()},
                             {QStringLiteral("text"), entry.text},
                             {QStringLiteral("recordedAt"), referenceSeconds(entry.recordedAt)}});
  return array;
}

// The whole file or nothing: any record that does not decode empties it.
QList<DictationHistory::Entry> decode(const QByteArray& data) {
  const QJsonDocument document = QJsonDocument::fromJson(data);
  if (!document.isArray()) return {};
  QList<DictationHistory::Entry> entries;
  for (const QJsonValue& value : document.array()) {
    const QJsonObject record = value.toObject();
    const QJsonValue id = record.value(QStringLiteral("id"));
    const QJsonValue text = record.value(QStringLiteral("text"));
    const QJsonValue recordedAt = record.value(QStringLiteral("recordedAt"));
    if (!value.isObject() || !id.isString() || !text.isString() || !recordedAt.isDouble()) return {};
    const QUuid uuid = QUuid::fromString(id.toString());
    if (uuid.isNull() || id.toString().size() != 36) return {};
    if (entries.size() < DictationHistory::kLimit)
      entries.append({uuid, text.toString(), dateFromReferenceSeconds(recordedAt.toDouble())});
  }
  return entries;
}

void writeRecords(const QString& folder, const QByteArray& data) {
  makeOwnerOnlyFolder(folder);
  // A folder made by someone else is narrowed too: the texts are the user's words.
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  writeFileAtomically(QDir(folder).filePath(QStringLiteral("index.json")), data, true);
  const QDir dir(folder);
  for (const QString& name : dir.entryList({QStringLiteral("*.pcm")}, QDir::Files)) QFile::remove(dir.filePath(name));
}

}  // namespace

DictationHistory& DictationHistory::shared() {
  static DictationHistory* store = new DictationHistory(historyFolder());
  return *store;
}

DictationHistory::DictationHistory(QString folder, QObject* parent)
    : QObject(parent),
      m_folder(std::move(folder)),
      m_queue(std::make_unique<SerialExecutor>(QStringLiteral("in.corvellan.Brevio.dictation-history"))) {
  load();
}

DictationHistory::~DictationHistory() = default;

void DictationHistory::load() {
  QFile file(QDir(m_folder).filePath(QStringLiteral("index.json")));
  if (!file.open(QIODevice::ReadOnly)) return;
  m_entries = decode(file.readAll());
  Q_EMIT entriesChanged();
}

void DictationHistory::add(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  if (!m_entries.isEmpty() && m_entries.first().text == trimmed) {
    m_entries.first().recordedAt = now;
  } else {
    m_entries.prepend({QUuid::createUuid(), trimmed, now});
    while (m_entries.size() > kLimit) m_entries.removeLast();
  }
  Q_EMIT entriesChanged();
  save();
}

void DictationHistory::save() {
  const QByteArray data = QJsonDocument(encode(m_entries)).toJson(QJsonDocument::Compact);
  const QString folder = m_folder;
  m_queue->post([folder, data] { writeRecords(folder, data); });
}

void DictationHistory::waitForSaves() { m_queue->drain(); }

void DictationHistory::clearForTesting() {
  m_entries.clear();
  Q_EMIT entriesChanged();
  save();
  waitForSaves();
}

bool DictationHistory::copy(const QUuid& id) {
  for (const Entry& entry : m_entries) {
    if (entry.id != id) continue;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
      clipboard->clear();
      clipboard->setText(entry.text);
    }
    dictationLog(QStringLiteral("copied a dictation to the pasteboard (%1 characters)").arg(entry.text.size()));
    return true;
  }
  return false;
}

}  // namespace brevio
