#pragma once

#include <QString>
#include <QVector>

#include <utility>

namespace brevio {

// One decoded Whisper segment of a dictation take, times in seconds from the
// first decoded sample; `text` exactly as the recognizer gave it.
struct DecodedPiece {
  double start = 0;
  double end = 0;
  QString text;
  bool degenerate = false;
  bool operator==(const DecodedPiece&) const = default;
};

// The clean pieces in start order (ties keep their order), joined by single
// blanks, with special tokens and extra white space removed.
QString joinDecodedPieces(const QVector<DecodedPiece>& pieces);

// The stretches of at least 0.5 s that no piece covers, in time order.
QVector<std::pair<double, double>> uncoveredWindows(const QVector<DecodedPiece>& pieces, double duration);

}  // namespace brevio
