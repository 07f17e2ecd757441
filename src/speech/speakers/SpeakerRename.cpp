#include "speech/speakers/SpeakerRename.h"

#include "ui/TimeCode.h"
#include "vault/NoteText.h"
#include "vault/VaultStore.h"

#include <QStringList>

#include <map>

namespace brevio {
namespace {

const QString kYou = QStringLiteral("You");

std::map<QString, QString> frontmatterSpeakerNames(const QString& text) {
  std::map<QString, QString> names;
  const QStringList lines = text.split(u'\n');
  if (lines.isEmpty() || lines.first() != u"---") return names;
  for (qsizetype i = 1; i < lines.size() && lines[i] != u"---"; ++i) {
    if (!lines[i].startsWith(u"speakers:")) continue;
    const QStringView list = trimmedOf(trimmedOf(QStringView(lines[i]).sliced(9), kSpacesAndTabs), u"[]");
    for (const QString& item : VaultStore::splitList(list)) {
      const qsizetype colon = item.indexOf(u':');
      if (colon < 0) continue;
      const QString label = trimmedString(QStringView(item).first(colon), kSpacesAndTabs);
      const QString name = trimmedString(QStringView(item).sliced(colon + 1), kSpacesAndTabs);
      if (!label.isEmpty() && !name.isEmpty()) names[label] = name;
    }
  }
  return names;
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
