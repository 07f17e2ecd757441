#include "meeting/NoteReply.h"

#include "meeting/TextRules.h"
#include "platform/core/Log.h"
#include "ui/TimeCode.h"

#include <QSet>

namespace brevio {

BREVIO_LOG_CATEGORY(lcNoteParse, "NoteParse")

namespace {

using namespace text;

const QStringList& labelPrefixes() {
  static const QStringList prefixes = {
      QStringLiteral("Title:"),   QStringLiteral("Headline:"), QStringLiteral("Summary:"), QStringLiteral("Subline:"),
      QStringLiteral("- "),       QStringLiteral("* "),        QStringLiteral("# "),       QStringLiteral("## "),
  };
  return prefixes;
}

bool isEmphasis(char32_t c) { return c == U'"' || c == U'\'' || c == U'*' || c == U'_' || c == U'`'; }

bool isPhrasePunctuation(char32_t c) {
  switch (c) {
    case U'.': case U',': case U';': case U':': case U'!': case U'?': case U'"': case U'\'':
    case 0x201C: case 0x201D: case 0x2018: case 0x2019: case U'(': case U')': case 0x2026:
      return true;
    default:
      return false;
  }
}

const QSet<QString>& trailingStopWords() {
  static const QSet<QString> words = [] {
    QSet<QString> set;
    for (const char* word : {"a",   "an", "the", "and", "or",  "of",  "to",  "for", "with", "on",  "in",
                             "at",  "by", "from", "how", "der", "die", "das", "den", "dem",  "des", "und",
                             "oder", "für", "mit", "von", "zu",  "im",  "am",  "ein", "eine"})
      set.insert(QString::fromUtf8(word));
    return set;
  }();
  return words;
}

const QSet<QString>& greetingFillerWords() {
  static const QSet<QString> words = [] {
    QSet<QString> set;
    for (const char* word :
         {"hello", "hi",    "hey",      "hallo",  "servus", "moin",  "yeah",   "yes",   "yep",   "ja",    "okay",
          "ok",    "um",    "uh",       "hmm",    "so",     "alright", "good", "morning", "guten", "morgen", "tag",
          "can",   "you",   "hear",     "me",     "kannst", "du",    "mich",   "hören", "hörst", "thanks", "thank",
          "danke", "music", "everyone", "everybody", "all", "there", "now",    "alle",  "jetzt", "da"})
      set.insert(QString::fromUtf8(word));
    return set;
  }();
  return words;
}

const QRegularExpression& sectionStart() {
  static const QRegularExpression re = pattern(QStringLiteral("(?m)^## "));
  return re;
}
const QRegularExpression& sentenceEnd() {
  static const QRegularExpression re = pattern(QStringLiteral("[.!?](\\s|$)"));
  return re;
}
const QRegularExpression& emptyAnswer() {
  static const QRegularExpression re = pattern(QStringLiteral("^(none|n/?a|nothing|[-–—])\\.?$"), true);
  return re;
}
const QRegularExpression& listItem() {
  static const QRegularExpression re = pattern(QStringLiteral("^([-*+]|\\d+[.)])\\s"));
  return re;
}
const QRegularExpression& transcriptHeading() {
  static const QRegularExpression re = pattern(QStringLiteral("(?m)^([ \\t]*)##(?=[ \\t]*Transcript)"), true);
  return re;
}
const QRegularExpression& stockOpening() {
  static const QRegularExpression re = pattern(
      QStringLiteral("^(the|this|our|a)\\s+(call|meeting|session|team|group|discussion|conversation|sync)\\s+"
                     "(covered|discussed|reviewed|focused on|was about|went over|looked at|dealt with)\\s*:?\\s+"
                     "((the|a|an)\\s+)?"),
      true);
  return re;
}
const QRegularExpression& phraseEnd() {
  static const QRegularExpression re =
      pattern(QStringLiteral("[,;:]\\s|\\s[–—-]\\s|\\s(which|who|where|while|because|so that)\\s"));
  return re;
}
const QRegularExpression& leadingStamp() {
  static const QRegularExpression re = pattern(QStringLiteral("^\\[\\d{1,3}:\\d{2}(:\\d{2})?\\]\\s*"));
  return re;
}

QString trimPunctuation(const QString& word) { return trimmed(word, isPunctuation); }

bool hasCharactersLeft(const QString& line) { return !trimSpacesAndTabs(line).isEmpty(); }

// Drops a "Name:" speaker label when the colon comes within 23 characters.
QString withoutSpeakerLabel(const QString& line) {
  const qsizetype colon = line.indexOf(QLatin1Char(':'));
  if (colon < 0 || characterCount(line.left(colon)) > 23) return line;
  return line.mid(colon + 1);
}

QString capitalisedFirstCharacter(const QString& phrase) {
  const QString first = firstCharacters(phrase, 1);
  return first.toUpper() + phrase.mid(first.size());
}

QStringList lowerCaseWords(const QString& line) {
  QStringList words;
  for (const QString& word : splitWords(line.toLower())) {
    const QString bare = trimPunctuation(word);
    if (!bare.isEmpty()) words.append(bare);
  }
  return words;
}

}  // namespace

namespace notereply {

QString cleanLabelLine(const QString& line) {
  QString result = trimSpacesAndTabs(line);
  for (const QString& prefix : labelPrefixes()) {
    if (result.startsWith(prefix)) result = trimSpacesAndTabs(result.mid(prefix.size()));
  }
  return trimmed(result, isEmphasis);
}

QStringList cleanedLines(const QString& text) {
  QStringList lines;
  for (const QString& piece : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString cleaned = cleanLabelLine(piece);
    if (!cleaned.isEmpty()) lines.append(cleaned);
  }
  return lines;
}

QString shortTitle(const QString& line) {
  const QStringList words = splitWords(line);
  QStringList taken;
  for (const QString& word : words) {
    if (taken.size() >= 8) break;
    const QString candidate = (taken + QStringList{word}).join(QLatin1Char(' '));
    if (characterCount(candidate) > 60) break;
    taken.append(word);
  }
  const QString result = taken.isEmpty() ? firstCharacters(line, 60) : taken.join(QLatin1Char(' '));
  return withoutTrailingCharacters(result, [](char32_t last) {
    return last == U',' || last == U';' || last == U':' || last == U'-' || QChar::isSpace(last);
  });
}

QString firstSentence(const QString& text) {
  const QRegularExpressionMatch match = sentenceEnd().match(text);
  if (!match.hasMatch()) return text;
  return text.left(match.capturedStart() + 1);
}

QString summaryLineFallback(const QString& notes) {
  QString currentHeading;
  std::optional<QString> firstHeading;
  QString summaryCandidate;
  QString firstProse;
  bool seenHeading = false;

  for (const QString& piece : notes.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString line = trimSpacesAndTabs(piece);
    if (line.startsWith(QLatin1String("## "))) {
      currentHeading = trimSpacesAndTabs(line.mid(3)).toLower();
      if (!firstHeading) firstHeading = currentHeading;
      seenHeading = true;
      continue;
    }
    if (line.startsWith(QLatin1Char('#'))) continue;
    const QString cleaned = cleanLabelLine(line);
    if (cleaned.isEmpty() || emptyAnswer().match(cleaned).hasMatch()) continue;
    if (currentHeading == QLatin1String("summary") && summaryCandidate.isEmpty()) summaryCandidate = cleaned;
    const bool listOrTable = listItem().match(line).hasMatch() || line.startsWith(QLatin1Char('|'));
    const bool inFirstSection = !seenHeading || currentHeading == firstHeading;
    if (inFirstSection && firstProse.isEmpty() && !listOrTable) firstProse = cleaned;
  }

  if (!summaryCandidate.isEmpty()) {
    qCInfo(lcNoteParse) << "note subline: fallback=summary_section";
    return firstSentence(summaryCandidate);
  }
  if (!firstProse.isEmpty()) {
    qCInfo(lcNoteParse) << "note subline: fallback=first_section_prose";
    return firstProse;
  }
  qCInfo(lcNoteParse) << "note subline: fallback=none";
  return {};
}

Split splitNoteReply(const QString& reply) {
  const QString text = trimWhite(reply);
  Split split;
  const QRegularExpressionMatch match = sectionStart().match(text);
  if (!match.hasMatch()) {
    const QStringList lines = cleanedLines(text);
    if (!lines.isEmpty() && characterCount(lines.at(0)) <= 80) split.title = shortTitle(lines.at(0));
    if (lines.size() > 1) split.summary = lines.at(1);
    return split;
  }

  split.notes = trimWhite(text.mid(match.capturedStart()));
  const QStringList lines = cleanedLines(text.left(match.capturedStart()));
  qsizetype titleIndex = -1;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (characterCount(lines.at(i)) <= 80) {
      titleIndex = i;
      break;
    }
  }
  if (titleIndex < 0) {
    split.summary = summaryLineFallback(split.notes);
    return split;
  }
  split.title = shortTitle(lines.at(titleIndex));
  split.summary = titleIndex + 1 < lines.size() ? lines.at(titleIndex + 1) : summaryLineFallback(split.notes);
  return split;
}

bool anyNonBlankLine(const QStringList& lines) {
  return std::any_of(lines.begin(), lines.end(), hasCharactersLeft);
}

bool looksLikeSummaryLine(const QString& line, bool moreFollows) {
  if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) return false;
  if (line.startsWith(QLatin1String("**")) && line.endsWith(QLatin1String("**"))) return false;
  if (line.endsWith(QLatin1Char('.')) || line.endsWith(QLatin1Char('!')) || line.endsWith(QLatin1Char('?')))
    return true;
  if (!moreFollows || line.endsWith(QChar(0x2026))) return true;
  return characterCount(line) >= 60;
}

QString shortenPhrase(const QString& phrase) {
  QStringList words;
  for (const QString& word : splitWords(phrase)) {
    const QList<char32_t> points = codePoints(word);
    if (std::any_of(points.begin(), points.end(), isAlphanumeric)) words.append(word);
    if (words.size() == 7) break;
  }
  while (words.size() > 1) {
    const QString last = trimPunctuation(words.constLast().toLower());
    if (!last.isEmpty() && !trailingStopWords().contains(last)) break;
    words.removeLast();
  }
  return withoutTrailingCharacters(words.join(QLatin1Char(' ')), [](char32_t last) {
    return last == U',' || last == U';' || last == U':' || last == U'-' || last == 0x2013 || last == 0x2014;
  });
}

}  // namespace notereply

using namespace notereply;

QString demoteTranscriptHeadings(const QString& text) {
  QString result = text;
  return result.replace(transcriptHeading(), QStringLiteral("\\1###"));
}

NoteReply parseNoteReply(const QString& reply, const QString& transcript) {
  const Split split = splitNoteReply(reply);
  const QString trimmedReply = trimWhite(reply);
  if (!split.notes.isEmpty() || trimmedReply.isEmpty())
    return {split.title, split.summary, demoteTranscriptHeadings(split.notes), false};

  const QStringList lines = trimmedReply.split(QLatin1Char('\n'));
  qsizetype secondIndex = -1;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (hasCharactersLeft(lines.at(i))) {
      secondIndex = i;
      break;
    }
  }
  const QString second = secondIndex < 0 ? QString() : trimSpacesAndTabs(lines.at(secondIndex));
  const QStringList afterSecond = secondIndex < 0 ? QStringList() : lines.mid(secondIndex + 1);
  const bool isSummary = looksLikeSummaryLine(second, anyNonBlankLine(afterSecond));

  const QString body = trimWhite((isSummary ? afterSecond : lines.mid(1)).join(QLatin1Char('\n')));
  NoteReply result;
  result.summary = isSummary ? cleanLabelLine(second) : QString();
  if (!split.title.isEmpty()) {
    result.title = split.title;
  } else if (const auto fromSummary = titleFromSummary(result.summary)) {
    result.title = *fromSummary;
  } else {
    result.title = titleFromTranscript(transcript);
  }
  result.notes = demoteTranscriptHeadings(body.isEmpty() ? trimmedReply : body);
  result.unparsed = true;
  return result;
}

std::optional<QString> titleFromSummary(const QString& summary) {
  QString phrase = firstSentence(cleanLabelLine(trimWhite(summary)));
  phrase.remove(stockOpening());
  if (const QRegularExpressionMatch end = phraseEnd().match(phrase); end.hasMatch())
    phrase = phrase.left(end.capturedStart());
  phrase = trimmed(phrase, [](char32_t c) { return isSpaceOrTab(c) || isPhrasePunctuation(c); });
  const QString shortened = shortenPhrase(phrase);
  if (shortened.isEmpty()) return std::nullopt;
  return capitalisedFirstCharacter(shortened);
}

QString titleFromTranscript(const QString& transcript) {
  QStringList candidates;
  QString current;
  const auto flush = [&] {
    QString line = trimSpacesAndTabs(current);
    current.clear();
    if (line.isEmpty()) return;
    line.remove(leadingStamp());
    line = trimSpacesAndTabs(withoutSpeakerLabel(line));
    if (!line.isEmpty()) candidates.append(line);
  };
  for (const char32_t c : codePoints(transcript)) {
    if (isLineBreak(c)) {
      flush();
    } else {
      current += fromCodePoint(c);
    }
  }
  flush();

  const auto phraseOr = [](const QString& line) {
    const QString phrase = shortenPhrase(line);
    return phrase.isEmpty() ? QStringLiteral("Meeting") : phrase;
  };
  for (const QString& line : candidates) {
    const QStringList words = lowerCaseWords(line);
    const bool substantive = std::any_of(words.begin(), words.end(),
                                         [](const QString& word) { return !greetingFillerWords().contains(word); });
    if (words.size() >= 3 && substantive) return phraseOr(line);
  }
  if (candidates.isEmpty()) return QStringLiteral("Meeting");
  return phraseOr(candidates.constFirst());
}

QString yourNotesSection(const QList<LiveNote>& notes) {
  if (notes.isEmpty()) return {};
  QString section = QStringLiteral("## Your notes\n");
  for (const LiveNote& note : notes) {
    const QString stamp = formatTimeCode(note.at);
    if (note.text && !note.text->isEmpty())
      section += QStringLiteral("- [%1] %2\n").arg(stamp, *note.text);
    if (note.imagePath) section += QStringLiteral("- [%1] ![screenshot](%2)\n").arg(stamp, *note.imagePath);
  }
  return trimWhite(section);
}

QString noteSlug(const QString& title) {
  QString replaced;
  for (const QString& character : characters(title.toLower())) {
    const char32_t first = codePoints(character).value(0);
    replaced += isLetterOrNumber(first) ? character : QStringLiteral("-");
  }
  QString slug = replaced.split(QLatin1Char('-'), Qt::SkipEmptyParts).mid(0, 6).join(QLatin1Char('-'));
  if (slug.isEmpty()) slug = QStringLiteral("meeting");
  return firstCharactersWithinUtf8(slug, 120);
}

}  // namespace brevio
