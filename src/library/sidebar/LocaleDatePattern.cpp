#include "library/sidebar/LocaleDatePattern.h"

#include <QList>

#include <algorithm>

namespace brevio {
namespace {

// One piece of a date format: a run of one field letter ("MMMM", "d"), or
// the text between fields as it stands in the format, quotes and all.
struct Piece {
  QString text;
  QChar field;  // null for text; 'E' for the weekday
};

bool isFieldLetter(QChar c) { return c.isLetter() && c.unicode() < 0x80; }

QList<Piece> piecesOf(const QString& format) {
  QList<Piece> pieces;
  const auto addText = [&](QStringView text) {
    if (pieces.isEmpty() || !pieces.last().field.isNull()) pieces.append({{}, QChar()});
    pieces.last().text += text;
  };
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    qsizetype end = i + 1;
    if (isFieldLetter(c)) {
      while (end < format.size() && format[end] == c) ++end;
      // "ddd" and "dddd" are the weekday, not the day.
      const bool weekday = c == u'd' && end - i > 2;
      pieces.append({format.mid(i, end - i), weekday ? QChar(u'E') : c});
    } else if (c == u'\'') {
      // A quoted run ends at the next lone quote; '' inside it is a quote.
      while (end < format.size()) {
        if (format[end] == u'\'' && (end + 1 >= format.size() || format[end + 1] != u'\'')) break;
        end += format[end] == u'\'' ? 2 : 1;
      }
      end = std::min(end + 1, format.size());
      addText(QStringView(format).mid(i, end - i));
    } else {
      addText(QStringView(format).mid(i, 1));
    }
    i = end;
  }
  return pieces;
}

// What of the text after the last kept field belongs to it: the letters
// and marks written onto it ("日" in ja, "." in hu), up to a space, a comma
// or a quoted word.
QString attachedTail(const QString& text) {
  qsizetype end = 0;
  while (end < text.size() && !text[end].isSpace() && text[end] != u',' && text[end] != u'\'' &&
         text[end] != u'\u060C')
    ++end;
  return text.left(end);
}

bool startsWithLetter(const QList<Piece>& pieces, qsizetype index) {
  return index < pieces.size() && pieces[index].field.isNull() && !pieces[index].text.isEmpty() &&
         pieces[index].text[0].isLetter();
}

// The long date format cut down to the fields in `kept`: from the first kept
// field to the last, other fields dropped with the text that follows them,
// and the last field's attached tail. Each kept field is written by `write`.
template <typename Write>
QString cutDown(const QLocale& locale, QStringView kept, Write write) {
  const QList<Piece> pieces = piecesOf(locale.dateFormat(QLocale::LongFormat));
  qsizetype first = -1;
  qsizetype last = -1;
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    if (pieces[i].field.isNull() || !kept.contains(pieces[i].field)) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return {};
  QString pattern;
  for (qsizetype i = first; i <= last; ++i) {
    const Piece& piece = pieces[i];
    if (piece.field.isNull()) {
      pattern += piece.text;
    } else if (kept.contains(piece.field)) {
      pattern += write(piece, startsWithLetter(pieces, i + 1));
    } else if (i + 1 < last && pieces[i + 1].field.isNull()) {
      ++i;  // the dropped field's separator goes with it
    }
  }
  if (last + 1 < pieces.size() && pieces[last + 1].field.isNull()) pattern += attachedTail(pieces[last + 1].text);
  return pattern;
}

QString quoted(QString text) { return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\''; }

}  // namespace

QString monthDayPattern(const QLocale& locale) {
  bool day = false;
  bool month = false;
  const QString pattern = cutDown(locale, u"dM", [&](const Piece& piece, bool wordFollows) {
    if (piece.field == u'd') {
      day = true;
      return QStringLiteral("d");
    }
    month = true;
    // A month number with its word written on ("12月", "12월") stays a number.
    return wordFollows && piece.text.size() <= 2 ? QStringLiteral("M") : QStringLiteral("MMM");
  });
  return day && month ? pattern : QStringLiteral("MMM d");
}

QString monthYearPattern(const QLocale& locale, int month) {
  const QString name = quoted(locale.standaloneMonthName(month, QLocale::LongFormat));
  bool year = false;
  bool named = false;
  const QString pattern = cutDown(locale, u"My", [&](const Piece& piece, bool wordFollows) {
    if (piece.field == u'y') {
      year = true;
      return QStringLiteral("yyyy");
    }
    named = true;
    return wordFollows && piece.text.size() <= 2 ? QStringLiteral("M") : name;
  });
  return year && named ? pattern : name + QStringLiteral(" yyyy");
}

}  // namespace brevio
