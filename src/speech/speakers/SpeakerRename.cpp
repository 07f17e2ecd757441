#include "speech/speakers/SpeakerRename.h"

#include "speech/speakers/SpeakerNames.h"

#include "ui/TimeCode.h"
#include "vault/NoteText.h"
#include "vault/VaultStore.h"

#include <QStringList>

#include <map>

namespace brevio {
namespace {

const QString kYou = QStringLiteral("You");

std::map<QString, QString> frontmatterSpeakerNames(const QString& text) {
  const QHash<QString, QString> names = speakerNamesInFrontMatter(text);
  std::map<QString, QString> sorted;
  for (auto it = names.cbegin(); it != names.cend(); ++it) sorted[it.key()] = it.value();
  return sorted;
}

QString renamedTranscriptLine(const QString& line, const QString& from, const QString& to) {
  const QStringView t = trimmedOf(line, kSpacesAndTabs);
  if (!t.startsWith(u'[')) return line;
  const qsizetype close = t.indexOf(u']');
  if (close < 0) return line;
  const QStringView stamp = t.sliced(1, close - 1);
  if (!parseTimeCode(stamp.toString())) return line;
  const QStringView rest = t.sliced(close + 1);
  const qsizetype colon = rest.indexOf(u':');
  if (colon < 0 || trimmedOf(rest.first(colon), kSpacesAndTabs) != from) return line;
  return u'[' + stamp.toString() + QStringLiteral("] ") + to + QStringLiteral(": ") +
         trimmedString(rest.sliced(colon + 1), kSpacesAndTabs);
}

}  // namespace

QString renameSpeakerInText(const QString& text, const QString& from, const QString& to) {
  const QString old = trimmedString(from, kSpacesAndTabs);
  const QString fresh = VaultStore::cleanedSpeakerName(to);
  if (old.isEmpty() || fresh.isEmpty() || old == fresh || old == kYou || fresh == kYou) return text;
  const auto start = VaultStore::transcriptStart(text);
  if (!start) return text;

  std::map<QString, QString> names = frontmatterSpeakerNames(text);
  QStringList labels;
  for (const auto& [label, name] : names) {
    if (name == old) labels.append(label);
  }
  if (labels.isEmpty()) labels.append(old);

  QStringList tail = text.mid(*start).split(u'\n');
  for (QString& line : tail) line = renamedTranscriptLine(line, old, fresh);
  const QString renamed = text.left(*start) + tail.join(u'\n');

  for (const QString& label : labels) names[label] = fresh;
  QStringList items;
  for (const auto& [label, name] : names) items.append(u'"' + label + QStringLiteral(": ") + name + u'"');
  return VaultStore::settingFrontmatter(QStringLiteral("speakers"), u'[' + items.join(QStringLiteral(", ")) + u']',
                                        renamed);
}

}  // namespace brevio
