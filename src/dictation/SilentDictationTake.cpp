#include "dictation/SilentDictationTake.h"

#include "platform/core/Analytics.h"

#include <QStringList>

namespace brevio {

QString silentTakeReasonName(SilentTakeReason reason) {
  switch (reason) {
    case SilentTakeReason::Tapped: return QStringLiteral("tapped");
    case SilentTakeReason::Dead: return QStringLiteral("dead");
    case SilentTakeReason::Late: return QStringLiteral("late");
    case SilentTakeReason::Quiet: return QStringLiteral("quiet");
  }
  return QStringLiteral("quiet");
}

std::optional<SilentTakeReason> silentTakeReasonFromName(const QString& name) {
  for (SilentTakeReason reason :
       {SilentTakeReason::Tapped, SilentTakeReason::Dead, SilentTakeReason::Late, SilentTakeReason::Quiet})
    if (silentTakeReasonName(reason) == name) return reason;
  return std::nullopt;
}

SilentTakeReason silentTakeReason(double audioSeconds, std::optional<double> heldSeconds) {
  if (audioSeconds >= 0.5) return SilentTakeReason::Quiet;
  if (heldSeconds && *heldSeconds < 0.5) return SilentTakeReason::Tapped;
  if (audioSeconds > 0) return SilentTakeReason::Late;
  return SilentTakeReason::Dead;
}

namespace Analytics {

namespace {

QString lengthBucket(double seconds) {
  if (seconds < 5) return QStringLiteral("<5s");
  if (seconds < 15) return QStringLiteral("5-15s");
  if (seconds < 30) return QStringLiteral("15-30s");
  return QStringLiteral("30s+");
}

}  // namespace

QString dictationSilentLabel(const SilentDictationTake& take) {
  static const QStringList knownInputs{QStringLiteral("builtin"), QStringLiteral("bluetooth"), QStringLiteral("usb")};
  const QString input = knownInputs.contains(take.inputKind) ? take.inputKind : QStringLiteral("unknown");
  return QStringList{take.kept ? QStringLiteral("kept") : QStringLiteral("dropped"), input,
                     lengthBucket(take.seconds), silentTakeReasonName(take.reason)}
      .join(QLatin1Char('/'));
}

void trackDictationSilent(const SilentDictationTake& take) {
  track(QStringLiteral("dictation_silent"), dictationSilentLabel(take));
}

}  // namespace Analytics
}  // namespace brevio
