#include "speech/speakers/SpeakerNameLists.h"

#include "ui/TimeCode.h"
#include "vault/NoteText.h"
#include "vault/VaultStore.h"
#include "vault/YamlScalar.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace brevio {
namespace {

const QString kYou = QStringLiteral("You");
const QString kSpeakersHeading = QStringLiteral("## Speakers");
constexpr int kLongestName = 40;

struct HeadAndTail {
  QString head;
  QString tail;
};

HeadAndTail splitAtTranscript(const QString& text) {
  const auto start = VaultStore::transcriptStart(text);
  if (!start) return {text, QString()};
  return {text.left(*start), text.mid(*start)};
}

QString trimmed(QStringView text) { return trimmedString(text, kSpacesAndTabs); }

// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, int count) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int seen = 0;
  qsizetype at = 0;
  while (seen < count && (at = finder.toNextBoundary()) > 0) ++seen;
  return seen < count ? text : text.left(at);
}

int characterCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

}  // namespace

QHash<QString, QString> speakerNamesByLabel(const SpeakerNameMap& names) {
  QHash<QString, QString> byLabel;
  for (const auto& [label, name] : names) byLabel.insert(label, name);
  return byLabel;
}

SpeakerNameMap frontmatterSpeakerNames(const QString& text) {
  SpeakerNameMap names;
  const QStringList lines = text.split(u'\n');
  if (lines.isEmpty() || lines.first() != u"---") return names;
  for (qsizetype i = 1; i < lines.size() && lines[i] != u"---"; ++i) {
    if (!lines[i].startsWith(u"speakers:")) continue;
    for (const QString& item : yamlListItems(QStringView(lines[i]).sliced(9))) {
      const qsizetype colon = item.indexOf(u':');
      if (colon < 0) continue;
      const QString label = trimmed(QStringView(item).first(colon));
      const QString name = trimmed(QStringView(item).sliced(colon + 1));
      if (!label.isEmpty() && !name.isEmpty()) names[label] = name;
    }
  }
  return names;
}

QList<SpeakerEntry> speakersSectionEntries(const QString& text) {
  const QStringList lines = splitAtTranscript(text).head.split(u'\n');
  const auto heading = std::find_if(lines.cbegin(), lines.cend(),
                                    [](const QString& line) { return trimmed(line) == kSpeakersHeading; });
  QList<SpeakerEntry> entries;
  if (heading == lines.cend()) return entries;
  for (auto it = heading + 1; it != lines.cend() && !it->startsWith(u"## "); ++it) {
    QString line = *it;
    line.remove(QStringLiteral("**")).remove(u'`');
    const QString t = trimmed(line);
    if (!t.startsWith(u"- ") && !t.startsWith(u"* ")) continue;
    const QStringView item = QStringView(t).sliced(2);
    const qsizetype colon = item.indexOf(u':');
    if (colon < 0) continue;
    const QString label = trimmed(item.first(colon));
    const QString name = trimmedString(trimmedOf(item.sliced(colon + 1), kSpacesAndTabs), u"*_`\"'.");
    if (!label.isEmpty() && !name.isEmpty()) entries.append({label, name});
  }
  return entries;
}

QString settingSpeakersSection(const QList<SpeakerEntry>& entries, const QString& text) {
  if (entries.isEmpty()) return text;
  const HeadAndTail parts = splitAtTranscript(text);
  QStringList block{kSpeakersHeading};
  for (const auto& [label, name] : entries) block.append(QStringLiteral("- ") + label + QStringLiteral(": ") + name);
  QStringList lines = parts.head.split(u'\n');
  const auto heading = std::find_if(lines.cbegin(), lines.cend(),
                                    [](const QString& line) { return trimmed(line) == kSpeakersHeading; });
  if (heading != lines.cend()) {
    const qsizetype start = heading - lines.cbegin();
    qsizetype end = start + 1;
    while (end < lines.size() && !lines[end].startsWith(u"## ")) ++end;
    if (end < lines.size() || !parts.tail.isEmpty()) block.append(QString());
    lines = lines.mid(0, start) + block + lines.mid(end);
  } else {
    while (!lines.isEmpty() && trimmed(lines.last()).isEmpty()) lines.removeLast();
    lines.append(QString());
    lines += block;
    if (!parts.tail.isEmpty()) lines.append(QString());
  }
  return lines.join(u'\n') + parts.tail;
}

QString mergingSpeakerNames(const SpeakerNameMap& names, const QString& text) {
  if (names.empty()) return text;
  QList<SpeakerEntry> entries = speakersSectionEntries(text);
  for (const auto& [label, name] : names) {
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const SpeakerEntry& e) { return e.first == label; });
    if (found != entries.end())
      found->second = name;
    else
      entries.append({label, name});
  }
  return settingSpeakersSection(entries, text);
}

QString settingFrontmatterSpeakerNames(const SpeakerNameMap& names, const QString& text) {
  if (names.empty()) return text;
  QStringList items;
  // Escaped as every front matter value, so a backslash or a control
  // character in a typed name keeps the whole front matter readable.
  for (const auto& [label, name] : names) items.append(yamlDoubleQuoted(label + QStringLiteral(": ") + name));
  return VaultStore::settingFrontmatter(QStringLiteral("speakers"), u'[' + items.join(QStringLiteral(", ")) + u']',
                                        text);
}

QString cleanSpeakerName(const QString& typed) {
  QString cleaned = typed;
  for (const QChar c : {u':', u'[', u']', u'"', u'\n', u'\r', u'\t'}) cleaned.replace(c, u' ');
  while (cleaned.contains(QStringLiteral("  "))) cleaned.replace(QStringLiteral("  "), QStringLiteral(" "));
  cleaned = trimmed(cleaned);
  if (characterCount(cleaned) > kLongestName) cleaned = trimmed(firstCharacters(cleaned, kLongestName));
  return cleaned;
}

bool isAcceptableRename(const QString& from, const QString& to) {
  const QString current = trimmed(from);
  const QString fresh = cleanSpeakerName(to);
  return !current.isEmpty() && !fresh.isEmpty() && current != fresh && current != kYou && fresh != kYou;
}

bool canRenameSpeaker(const QString& name, bool enabled) {
  return enabled && !trimmed(name).isEmpty() && name != kYou;
}

QStringList speakerLabels(const QString& name, const QString& text) {
  QStringList labels;
  for (const auto& [label, entryName] : speakersSectionEntries(text))
    if (entryName == name && !labels.contains(label)) labels.append(label);
  for (const auto& [label, entryName] : frontmatterSpeakerNames(text))
    if (entryName == name && !labels.contains(label)) labels.append(label);
  if (labels.isEmpty()) labels.append(name);
  return labels;
}

QString renamingTranscriptLine(const QString& line, const QString& from, const QString& to) {
  const QStringView t = trimmedOf(line, kSpacesAndTabs);
  if (!t.startsWith(u'[')) return line;
  const qsizetype close = t.indexOf(u']');
  if (close < 0) return line;
  const QString stamp = t.sliced(1, close - 1).toString();
  if (!parseTimeCode(stamp)) return line;
  const QStringView rest = t.sliced(close + 1);
  const qsizetype colon = rest.indexOf(u':');
  if (colon < 0 || trimmed(rest.first(colon)) != from) return line;
  return u'[' + stamp + QStringLiteral("] ") + to + QStringLiteral(": ") + trimmed(rest.sliced(colon + 1));
}

QString renamingTranscriptSpeaker(const QString& text, const QString& from, const QString& to) {
  if (!VaultStore::transcriptStart(text)) return text;
  const HeadAndTail parts = splitAtTranscript(text);
  QStringList lines = parts.tail.split(u'\n');
  for (QString& line : lines) line = renamingTranscriptLine(line, from, to);
  return parts.head + lines.join(u'\n');
}

QString renamingSpeaker(const QString& text, const QString& from, const QString& to) {
  const QString old = trimmed(from);
  const QString fresh = cleanSpeakerName(to);
  if (!isAcceptableRename(old, fresh) || !VaultStore::transcriptStart(text)) return text;
  const QStringList labels = speakerLabels(old, text);
  QString renamed = renamingTranscriptSpeaker(text, old, fresh);

  QList<SpeakerEntry> entries = speakersSectionEntries(renamed);
  for (const QString& label : labels) {
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const SpeakerEntry& e) { return e.first == label; });
    if (found != entries.end())
      found->second = fresh;
    else
      entries.append({label, fresh});
  }
  renamed = settingSpeakersSection(entries, renamed);

  SpeakerNameMap names = frontmatterSpeakerNames(renamed);
  for (const QString& label : labels) names[label] = fresh;
  return settingFrontmatterSpeakerNames(names, renamed);
}

QStringList uniqueSpeakers(const QList<AttributedLine>& lines) {
  QStringList speakers;
  for (const AttributedLine& line : lines)
    if (!speakers.contains(line.speaker)) speakers.append(line.speaker);
  return speakers;
}

QStringList otherSpeakers(const QList<AttributedLine>& lines, const QString& current) {
  QStringList others = uniqueSpeakers(lines);
  others.removeIf([&](const QString& name) { return name == current || name == kYou; });
  return others;
}

}  // namespace brevio
