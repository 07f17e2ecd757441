#include "dictation/engines/DecodedPiece.h"

#include "speech/whisper/SegmentFilter.h"

#include <QStringList>

#include <algorithm>

namespace brevio {

namespace {

QVector<DecodedPiece> inStartOrder(QVector<DecodedPiece> pieces) {
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const DecodedPiece& a, const DecodedPiece& b) { return a.start < b.start; });
  return pieces;
}

}  // namespace

QString joinDecodedPieces(const QVector<DecodedPiece>& pieces) {
  QStringList texts;
  for (const DecodedPiece& piece : inStartOrder(pieces)) {
    if (!piece.degenerate) texts << piece.text;
  }
  return stripSpecialTokens(texts.join(QLatin1Char(' ')));
}

QVector<std::pair<double, double>> uncoveredWindows(const QVector<DecodedPiece>& pieces, double duration) {
  constexpr double kShortest = 0.5;
  QVector<std::pair<double, double>> windows;
  double covered = 0;
  for (const DecodedPiece& piece : inStartOrder(pieces)) {
    if (piece.start - covered >= kShortest) windows.push_back({covered, piece.start});
    covered = std::max(covered, piece.end);
  }
  if (duration - covered >= kShortest) windows.push_back({covered, duration});
  return windows;
}

}  // namespace brevio
