#include "ui/TimeCode.h"

#include <QStringList>

#include <cmath>
#include <cstdint>
#include <limits>

namespace brevio {

namespace {

// Times no caller gives (not finite, beyond the 64-bit range) still get a
// text rather than undefined behaviour; they are clamped into range.
qint64 roundedWholeSeconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  const double rounded = std::round(seconds);  // halves away from zero
  constexpr double limit = 9223372036854774784.0;  // largest double below 2^63
  if (rounded >= limit) return std::numeric_limits<qint64>::max();
  if (rounded <= -limit) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(rounded);
}

std::optional<qint64> readDecimalPiece(const QString& piece) {
  qsizetype index = 0;
  bool negative = false;
  if (piece.startsWith(QLatin1Char('+')) || piece.startsWith(QLatin1Char('-'))) {
    negative = piece.front() == QLatin1Char('-');
    index = 1;
  }
  if (index == piece.size()) return std::nullopt;
  // Accumulate as a negative number so the full range, including the most
  // negative value, reads without overflow.
  qint64 value = 0;
  for (; index < piece.size(); ++index) {
    const char16_t c = piece.at(index).unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    qint64 next = 0;
    if (__builtin_mul_overflow(value, 10, &next) || __builtin_sub_overflow(next, qint64(c - u'0'), &value))
      return std::nullopt;
  }
  if (negative) return value;
  if (value == std::numeric_limits<qint64>::min()) return std::nullopt;
  return -value;
}

}  // namespace

QString formatTimeCode(double seconds) {
  const qint64 s = roundedWholeSeconds(seconds);
  const qint64 minutes = (s % 3600) / 60;
  const qint64 secs = s % 60;
  if (s < 3600) return QString::asprintf("%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(secs));
  return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600), static_cast<long long>(minutes),
                           static_cast<long long>(secs));
}

std::optional<double> parseTimeCode(const QString& text) {
  const QStringList pieces = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
  qint64 total = 0;
  for (const QString& piece : pieces) {
    const std::optional<qint64> value = readDecimalPiece(piece);
    if (!value) return std::nullopt;
    // A hand-edited note can hold a field so large that the weighted sum
    // leaves the 64-bit range; such a head is not a time code.
    if (__builtin_mul_overflow(total, 60, &total) || __builtin_add_overflow(total, *value, &total))
      return std::nullopt;
  }
  return static_cast<double>(total);
}

}  // namespace brevio
