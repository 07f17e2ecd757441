#include "speech/speakers/SpeakerNames.h"

#include "vault/NoteText.h"
#include "vault/VaultStore.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace brevio {
namespace {

const QString kSpeakersHeading = QStringLiteral("## Speakers");

using NamePair = std::pair<QString, QString>;

// "- Speaker 1: Ana" or "* **Speaker 1**: Ana"; none for other lines.
std::optional<NamePair> bulletPair(QStringView line) {
  const QStringView t = trimmedOf(line, kSpacesAndTabs);
  if (!t.startsWith(u"- ") && !t.startsWith(u"* ")) return std::nullopt;
  const QStringView item = t.sliced(2);
  const qsizetype colon = item.indexOf(u':');
  if (colon < 0) return std::nullopt;
  QString label = item.first(colon).toString();
  label.remove(QStringLiteral("**")).remove(u'`');
  label = trimmedString(label, kSpacesAndTabs);
  const QString name = trimmedString(item.sliced(colon + 1), kSpacesAndTabs);
  if (label.isEmpty()) return std::nullopt;
  return NamePair{label, name};
}

QStringList sortedLabels(const QHash<QString, QString>& names) {
  QStringList labels = names.keys();
  std::sort(labels.begin(), labels.end());
  return labels;
}

}  // namespace

QHash<QString, QString> speakerNamesInFrontMatter(const QString& noteText) {
  QHash<QString, QString> names;
  const QStringList lines = noteText.split(u'\n');
  if (lines.isEmpty() || lines.first() != u"---") return names;
  for (qsizetype i = 1; i < lines.size() && lines[i] != u"---"; ++i) {
    if (!lines[i].startsWith(u"speakers:")) continue;
    const QStringView list = trimmedOf(trimmedOf(QStringView(lines[i]).sliced(9), kSpacesAndTabs), u"[]");
    for (const QString& item : VaultStore::splitList(list)) {
      const qsizetype colon = item.indexOf(u':');
      if (colon < 0) continue;
      const QString label = trimmedString(QStringView(item).first(colon), kSpacesAndTabs);
      const QString name = trimmedString(QStringView(item).sliced(colon + 1), kSpacesAndTabs);
      if (!label.isEmpty() && !name.isEmpty()) names.insert(label, name);
    }
  }
  return names;
}

QString applyKnownSpeakerNames(const QString& sections, const QHash<QString, QString>& names) {
  if (names.isEmpty()) return sections;
  QStringList lines = sections.split(u'\n');
  const auto heading = std::find_if(lines.cbegin(), lines.cend(), [](const QString& line) {
    return trimmedOf(line, kSpacesAndTabs) == kSpeakersHeading;
  });

  QList<NamePair> pairs;
  qsizetype start = lines.size();
  qsizetype end = lines.size();
  if (heading != lines.cend()) {
    start = heading - lines.cbegin();
    end = start + 1;
    while (end < lines.size() && !lines[end].startsWith(u"## ")) {
      if (const auto pair = bulletPair(lines[end])) pairs.append(*pair);
      ++end;
    }
  }
  for (const QString& label : sortedLabels(names)) {
    const auto known = std::find_if(pairs.begin(), pairs.end(), [&](const NamePair& p) { return p.first == label; });
    if (known != pairs.end()) known->second = names.value(label);
    else pairs.append({label, names.value(label)});
  }

  QStringList section{kSpeakersHeading};
  for (const auto& [label, name] : pairs) section.append(QStringLiteral("- ") + label + QStringLiteral(": ") + name);
  if (heading == lines.cend()) {
    const QString kept = trimmedString(sections, u" \t\n\r");
    return kept.isEmpty() ? section.join(u'\n') : kept + QStringLiteral("\n\n") + section.join(u'\n');
  }
  if (end < lines.size()) section.append(QString());  // the blank line before the next heading
  return (lines.mid(0, start) + section + lines.mid(end)).join(u'\n');
}

}  // namespace brevio
