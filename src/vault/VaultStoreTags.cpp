// Tags: the value of a note's "tags:" line, and renaming or removing one tag
// in every note of the vault.

#include "vault/NoteText.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"
#include "vault/YamlScalar.h"

#include <QFileInfo>

namespace brevio::VaultStore {
namespace {

bool sameTag(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool containsTag(const QStringList& tags, const QString& tag) {
  return std::any_of(tags.begin(), tags.end(), [&tag](const QString& t) { return sameTag(t, tag); });
}

std::optional<int> rewriteVault(const QString& match, const std::function<QStringList(const QStringList&)>& change,
                                const QString& message) {
  const QString vault = vaultRoot();
  QStringList commitPaths;
  int failures = 0;
  for (const MeetingNote& note : allNotes()) {
    if (!containsTag(note.tags, match)) continue;
    const QStringList newTags = change(note.tags);
    if (newTags == note.tags) continue;
    const auto text = readText(note.id);
    if (!text) continue;
    const QString updated = settingFrontmatter(QStringLiteral("tags"), normalizedTags(newTags, *text), *text);
    if (write(updated, note.id, vault)) {
      const QString relative = VaultGit::relativePath(note.id, vault);
      if (!relative.isEmpty()) commitPaths.append(relative);
    } else {
      ++failures;
      qCCritical(lcVault).noquote() << "tag rewrite failed for:" << Private(QFileInfo(note.id).fileName());
    }
  }
  if (failures > 0) {
    qCCritical(lcVault).noquote() << Private(message) << QStringLiteral(": %1 note(s) could not be written").arg(failures);
  }
  if (commitPaths.isEmpty()) return std::nullopt;
  VaultGit::commit(commitPaths, message, vault);
  return int(commitPaths.size());
}

}  // namespace

QString cleanedTag(const QString& tag) {
  QString cleaned = tag;
  cleaned.replace(u',', u' ');
  cleaned.replace(u'\n', u' ');
  cleaned.replace(u'\r', u' ');
  // One pass from left to right: a run of three spaces leaves two.
  cleaned.replace(QStringLiteral("  "), QStringLiteral(" "));
  return trimmedString(cleaned, u" #");
}

QStringList reservedTags(const QString& text) {
  if (!text.startsWith(u"---")) return {};
  const QStringList lines = text.split(u'\n');
  for (qsizetype i = 1; i < lines.size() && lines[i] != u"---"; ++i) {
    if (!lines[i].startsWith(u"tags:")) continue;
    QStringList reserved = splitTags(QStringView(lines[i]).sliced(5));
    reserved.removeIf([](const QString& tag) { return !sameTag(tag, QStringLiteral("meeting")); });
    return reserved;
  }
  return {};
}

QString normalizedTags(const QStringList& tags, const QString& text) {
  const QStringList reserved = reservedTags(text);
  QStringList kept;
  for (const QString& tag : tags) {
    const QString cleaned = cleanedTag(tag);
    if (cleaned.isEmpty() || containsTag(reserved, cleaned)) continue;
    kept.append(cleaned);
  }
  return yamlFlowList(reserved + kept);
}

QStringList retagged(const QStringList& tags, const QString& from, const QString& to) {
  QStringList result;
  for (const QString& tag : tags) {
    const QString renamed = sameTag(tag, from) ? to : tag;
    if (!containsTag(result, renamed)) result.append(renamed);
  }
  return result;
}

QStringList removingTag(const QString& tag, const QStringList& tags) {
  QStringList result = tags;
  result.removeIf([&tag](const QString& t) { return sameTag(t, tag); });
  return result;
}

std::optional<int> renameTag(const QString& from, const QString& to) {
  const QString fresh = cleanedTag(to);
  if (fresh.isEmpty() || sameTag(from, fresh)) return std::nullopt;
  const QString message = QStringLiteral("Rename tag: ") + from + QStringLiteral(" → ") + fresh;
  return rewriteVault(from, [&](const QStringList& tags) { return retagged(tags, from, fresh); }, message);
}

std::optional<int> removeTag(const QString& tag, const QString& message) {
  return rewriteVault(tag, [&](const QStringList& tags) { return removingTag(tag, tags); }, message);
}

}  // namespace brevio::VaultStore
