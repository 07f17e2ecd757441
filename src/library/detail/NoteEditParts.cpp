#include "library/detail/NoteEditParts.h"

#include "vault/VaultStore.h"

#include <QStringList>

#include <optional>

namespace brevio::NoteEditParts {
namespace {

// The index of the closing fence of the front matter, found the way the
// front matter writer finds it; none when the text has no closed block.
std::optional<qsizetype> closingFence(const QStringList& lines) {
  if (lines.isEmpty() || !lines.first().startsWith(u"---")) return std::nullopt;
  for (qsizetype i = 1; i < lines.size(); ++i)
    if (lines[i] == u"---") return i;
  return std::nullopt;
}

// Which front matter line the writer would replace for `key`: its index, or
// none when the key is absent. A text without a block answers with an
// impossible line so that it never equals a text with one.
QString keyLine(const QStringList& lines, const QString& key) {
  const std::optional<qsizetype> close = closingFence(lines);
  if (!close) return QStringLiteral("\n(no front matter)");
  const QString prefix = key + u':';
  for (qsizetype i = 1; i < *close; ++i)
    if (lines[i].startsWith(prefix)) return lines[i];
  return {};
}

}  // namespace

QString tags(const QString& text) { return keyLine(text.split(u'\n'), QStringLiteral("tags")); }

QString titleAndSummary(const QString& text) {
  const QStringList lines = text.split(u'\n');
  QString heading;
  for (const QString& line : lines) {
    if (line.startsWith(u"# ")) {
      heading = line;
      break;
    }
  }
  return QStringList{keyLine(lines, QStringLiteral("title")), keyLine(lines, QStringLiteral("summary")), heading}.join(
      u'\n');
}

QString notes(const QString& text) {
  QString body = VaultStore::bodyAfterFrontmatter(text);
  if (const auto start = VaultStore::transcriptStart(body)) body.truncate(*start);
  return body;
}

QString speakers(const QString& text) {
  QStringList lines = text.split(u'\n');
  const QString line = keyLine(lines, QStringLiteral("tags"));
  if (!line.isEmpty() && !line.startsWith(u'\n')) lines.removeOne(line);
  return lines.join(u'\n');
}

}  // namespace brevio::NoteEditParts
