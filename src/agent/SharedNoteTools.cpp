#include "agent/SharedNoteTools.h"

#include "agent/AgentJson.h"
#include "agent/PagedTextOut.h"
#include "agent/SecretScanner.h"
#include "agent/VaultTools.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace brevio::SharedNoteTools {

namespace {

std::optional<QJsonObject> readObject(const QString& path) {
  const auto bytes = SharedNotesStore::readSlotFile(path);
  if (!bytes) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(*bytes);
  if (!document.isObject()) return std::nullopt;
  return document.object();
}

std::optional<QString> ownDeviceId(const TeamPaths& paths) {
  const auto state = readObject(paths.root + QStringLiteral("/state.json"));
  if (!state) return std::nullopt;
  return jsonText(state->value("deviceId"));
}

QMap<QString, QString> deviceNames(const TeamPaths& paths) {
  QMap<QString, QString> names;
  const auto object = readObject(paths.root + QStringLiteral("/device-names.json"));
  if (!object) return names;
  for (auto it = object->begin(); it != object->end(); ++it) {
    if (!it.value().isString()) return {};  // undecodable as a whole
    names.insert(it.key(), it.value().toString());
  }
  return names;
}

QString titleOf(const QString& markdown, const QString& fallback) {
  if (const auto title = VaultTools::noteTitle(markdown)) return *title;
  for (const QStringView line : QStringView(markdown).split(u'\n')) {
    if (line.startsWith(u"# ")) return line.mid(2).trimmed().toString();
  }
  return fallback;
}

}  // namespace

QJsonObject sharedNoteOut(const SharedNotesStore::Entry& entry, const QString& markdown,
                          const std::optional<QString>& ownDevice, const QMap<QString, QString>& names,
                          const std::optional<QString>& excerpt) {
  QJsonObject out{{"id", entry.noteId},
                  {"title", titleOf(markdown, entry.name)},
                  {"source", "shared"},
                  {"author", names.value(entry.authorDeviceId, entry.authorDeviceId)},
                  {"author_device_id", entry.authorDeviceId},
                  {"version", entry.version},
                  {"shared_at", isoDateText(entry.sharedAt.value_or(entry.updatedAt))},
                  {"date_source", entry.sharedAt ? "shared" : "received"},
                  {"received_at", isoDateText(entry.updatedAt)}};
  if (ownDevice) out.insert("is_self", *ownDevice == entry.authorDeviceId);
  if (entry.conflictOf) out.insert("conflict_of", *entry.conflictOf);
  if (excerpt) out.insert("excerpt", *excerpt);
  return out;
}

QString sharedNotes(std::optional<QString> query, std::optional<qint64> limit, const TeamPaths& paths) {
  const qint64 count = limit ? std::clamp<qint64>(*limit, 1, 50) : 10;
  const QStringList terms = query ? VaultTools::searchTerms(*query) : QStringList{};
  const auto own = ownDeviceId(paths);
  const auto names = deviceNames(paths);
  SharedNotesStore store(paths);
  QList<SharedNotesStore::Entry> entries = store.entries();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.updatedAt > b.updatedAt; });
  QJsonArray out;
  for (const auto& entry : entries) {
    if (out.size() >= count) break;
    const QString markdown = store.markdown(entry.noteId).value_or(QString());
    const QString haystack = (entry.name + u'\n' + markdown).toLower();
    if (!std::all_of(terms.cbegin(), terms.cend(), [&](const QString& term) { return haystack.contains(term); }))
      continue;
    const auto excerpt = terms.isEmpty() ? std::nullopt : VaultTools::excerpt(markdown, terms);
    out.append(sharedNoteOut(entry, markdown, own, names, excerpt));
  }
  return VaultTools::encodeAnswer(out);
}

QString getSharedNote(const QString& id, std::optional<qint64> offset, std::optional<qint64> maxChars,
                      const TeamPaths& paths) {
  SharedNotesStore store(paths);
  const auto entry = store.entry(id);
  const auto markdown = entry ? store.markdown(id) : std::nullopt;
  if (!entry || !markdown)
    throw VaultTools::ToolError{QStringLiteral("no shared note with id '%1' (ids come from shared_notes)").arg(id)};
  const QJsonObject note = sharedNoteOut(*entry, *markdown, ownDeviceId(paths), deviceNames(paths), std::nullopt);
  // Redacted before it is paged, so a secret across a page boundary cannot
  // come out in two halves.
  const PagedTextOut page = pageOf(id, note.value("title").toString(), SecretScanner::redact(*markdown), offset, maxChars);
  return VaultTools::encodeAnswer(QJsonObject{{"note", note}, {"page", page.toJson()}});
}

}  // namespace brevio::SharedNoteTools
