#include "meeting/AttendeeNames.h"

#include "audio/AudioStartError.h"
#include "meeting/TextRules.h"

namespace brevio {
namespace {

QHash<QString, QSet<QString>> buildNicknames() {
  const char* const table[][2] = {
      {"chris", "christopher christoph christian christina christine"},
      {"alex", "alexander alexandra alexis"},
      {"sasha", "alexander alexandra"},
      {"mike", "michael"},
      {"micha", "michael"},
      {"mick", "michael"},
      {"matt", "matthew matthias mathias"},
      {"matze", "matthias mathias"},
      {"tom", "thomas"},
      {"tommy", "thomas"},
      {"benny", "benjamin"},
      {"nick", "nicholas nicolas nikolas niklas"},
      {"dan", "daniel"},
      {"danny", "daniel"},
      {"dani", "daniel daniela"},
      {"dave", "david"},
      {"jim", "james"},
      {"jimmy", "james"},
      {"bob", "robert"},
      {"rob", "robert"},
      {"robbie", "robert"},
      {"bert", "albert herbert"},
      {"bill", "william"},
      {"will", "william"},
      {"liz", "elizabeth elisabeth"},
      {"beth", "elizabeth"},
      {"kate", "katherine catherine katharina"},
      {"katie", "katherine catherine"},
      {"kathi", "katharina"},
      {"andy", "andrew andreas"},
      {"drew", "andrew"},
      {"tony", "anthony antonio"},
      {"toni", "anton antonia"},
      {"steve", "steven stephen stefan"},
      {"steffi", "stefanie stephanie"},
      {"joe", "joseph josef"},
      {"sepp", "josef"},
      {"jon", "jonathan"},
      {"jonny", "jonathan"},
      {"fred", "frederick friedrich manfred"},
      {"fritz", "friedrich"},
      {"pat", "patrick patricia"},
      {"flo", "florian florence"},
      {"basti", "sebastian"},
      {"seb", "sebastian"},
      {"uli", "ulrich ulrike"},
      {"wolfi", "wolfgang"},
      {"gabi", "gabriele gabriela"},
      {"moni", "monika monica"},
      {"jenny", "jennifer"},
      {"jen", "jennifer"},
      {"becky", "rebecca rebekka"},
      {"susi", "susanne"},
      {"sue", "susan susanne"},
      {"rick", "richard"},
      {"rich", "richard"},
      {"ed", "edward"},
      {"ted", "edward theodor"},
      {"greg", "gregory gregor"},
      {"jeff", "jeffrey"},
      {"ken", "kenneth"},
      {"nate", "nathan nathaniel"},
      {"zach", "zachary"},
      {"josh", "joshua"},
      {"vicky", "victoria viktoria"},
  };
  QHash<QString, QSet<QString>> nicknames;
  for (const auto& entry : table) {
    const QStringList names = QString::fromLatin1(entry[1]).split(QLatin1Char(' '));
    nicknames.insert(QString::fromLatin1(entry[0]), QSet<QString>(names.begin(), names.end()));
  }
  return nicknames;
}

bool pairMatches(const QString& x, const QString& y) {
  if (x == y) return true;
  const auto& nicknames = firstNameNicknames();
  if (const auto it = nicknames.constFind(x); it != nicknames.constEnd() && it->contains(y)) return true;
  if (const auto it = nicknames.constFind(y); it != nicknames.constEnd() && it->contains(x)) return true;
  return false;
}

// The first non-empty piece between "@" signs; "" when there is none.
QString localPart(const QString& address) {
  const QStringList pieces = address.split(QLatin1Char('@'), Qt::SkipEmptyParts);
  return pieces.isEmpty() ? QString() : pieces.constFirst();
}

// Splits at every code point the test rejects, dropping empty runs.
QStringList runsOf(const QString& text, bool (*keep)(char32_t)) {
  QStringList runs;
  QList<char32_t> current;
  const auto flush = [&] {
    if (!current.isEmpty()) runs.append(QString::fromUcs4(current.constData(), current.size()));
    current.clear();
  };
  for (const char32_t c : text::codePoints(text)) {
    if (keep(c)) {
      current.append(c);
    } else {
      flush();
    }
  }
  flush();
  return runs;
}

bool isLetter(char32_t c) { return QChar::isLetter(c); }

QString capitalisedWord(const QString& word) {
  const QString first = text::firstCharacters(word, 1);
  return first.toUpper() + word.mid(first.size()).toLower();
}

}  // namespace

const QHash<QString, QSet<QString>>& firstNameNicknames() {
  static const QHash<QString, QSet<QString>> nicknames = buildNicknames();
  return nicknames;
}

QString attendeeDisplayName(const QString& entry) {
  const QString name = text::trimSpacesAndTabs(text::firstCharacters(AudioStartError::condensed(entry), 60));
  if (!name.contains(QLatin1Char('@'))) return name;
  const QStringList pieces = name.split(QLatin1Char('@'), Qt::SkipEmptyParts);
  const QString piece = pieces.isEmpty() ? name : pieces.constFirst();
  const QStringList parts = runsOf(piece, isLetter);
  if (parts.isEmpty()) return name;
  QStringList words;
  for (const QString& part : parts) words.append(capitalisedWord(part));
  return words.join(QLatin1Char(' '));
}

QStringList nameTokens(const QString& name) {
  const QString source = name.contains(QLatin1Char('@')) ? localPart(name) : name;
  return runsOf(source.toLower(), text::isLetterOrNumber);
}

bool tokenMatches(const QString& token, const QStringList& tokens) {
  return std::any_of(tokens.begin(), tokens.end(), [&](const QString& other) { return pairMatches(token, other); });
}

bool allNameTokensMatch(const QString& first, const QString& second) {
  const QStringList firstTokens = nameTokens(first);
  const QStringList secondTokens = nameTokens(second);
  return std::all_of(secondTokens.begin(), secondTokens.end(),
                     [&](const QString& token) { return tokenMatches(token, firstTokens); });
}

bool namesShareToken(const QString& first, const QString& second) {
  const QStringList firstTokens = nameTokens(first);
  const QStringList secondTokens = nameTokens(second);
  return std::any_of(firstTokens.begin(), firstTokens.end(),
                     [&](const QString& token) { return tokenMatches(token, secondTokens); });
}

QList<AttributedLine> relabelSpeakers(const QHash<QString, QString>& names, const QList<AttributedLine>& lines) {
  if (names.isEmpty()) return lines;
  QList<AttributedLine> relabelled = lines;
  for (AttributedLine& line : relabelled) {
    if (const auto it = names.constFind(line.speaker); it != names.constEnd()) line.speaker = *it;
  }
  return relabelled;
}

}  // namespace brevio
