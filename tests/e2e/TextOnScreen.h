#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace brevio::e2e {

// One word text recognition found in a picture, with its box in pixels.
struct ScreenWord {
  QString text;
  QRect box;
};

// The words of tesseract's TSV output (level-5 rows with text).
QList<ScreenWord> parseRecognizedWords(const QByteArray& tsv);

// The box around the words that read `text` one after another on one row,
// forgiving one wrong letter in words of four or more letters and ignoring
// case, punctuation and ellipses. Nothing when no row reads it.
std::optional<QRect> locateText(const QList<ScreenWord>& words, const QString& text);

// The words arranged in rows, top to bottom, each row left to right.
QList<QList<ScreenWord>> screenRows(QList<ScreenWord> words);

// The words arranged in rows, top to bottom, each row left to right: what a
// person reads, for error messages.
QString readRows(const QList<ScreenWord>& words);

}  // namespace brevio::e2e
