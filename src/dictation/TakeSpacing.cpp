#include "dictation/TakeSpacing.h"

#include <QList>

namespace brevio {

namespace {

bool endsASentence(uint c) { return c == '.' || c == '?' || c == '!' || c == 0x2026; }

}  // namespace

QString spacedTake(const QString& take, const std::optional<QString>& fieldText, std::optional<qint64> caret,
                   const std::optional<QString>& previousTake) {
  if (take.isEmpty() || take.front().isSpace() || !fieldText || fieldText->isEmpty()) return take;
  const QList<uint> characters = fieldText->toUcs4();
  const qint64 at = caret && *caret <= characters.size() ? *caret : characters.size();
  if (at <= 0) return take;
  const QString beforeCaret = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), at);
  if (beforeCaret.back().isSpace()) return take;
  const bool afterPreviousTake = previousTake && !previousTake->isEmpty() && beforeCaret.endsWith(*previousTake);
  return afterPreviousTake || endsASentence(characters[at - 1]) ? QLatin1Char(' ') + take : take;
}

std::optional<QString> lastTakeText(const std::optional<SentTake>& last, const DictationTarget& target,
                                    quint64 userKeyDowns, std::optional<double> secondsSinceClick, double now) {
  if (!last || !DictationTarget::isSamePlace(last->place, target)) return std::nullopt;
  if (userKeyDowns != last->userKeyDowns) return std::nullopt;
  if (secondsSinceClick && now - last->pastedAt > *secondsSinceClick) return std::nullopt;
  return last->text;
}

}  // namespace brevio
