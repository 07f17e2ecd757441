#include "dictation/engines/DictationRouteSummary.h"

#include <QStringList>

namespace brevio {

QString routeName(DictationRouteSummary::Route route) {
  switch (route) {
    case DictationRouteSummary::Route::Parakeet: return QStringLiteral("parakeet");
    case DictationRouteSummary::Route::Whisper: return QStringLiteral("whisper");
    case DictationRouteSummary::Route::AbstainHome: return QStringLiteral("abstain_home");
    case DictationRouteSummary::Route::Parked: return QStringLiteral("parked");
  }
  return {};
}

QString engineName(DictationRouteSummary::Engine engine) {
  return engine == DictationRouteSummary::Engine::Parakeet ? QStringLiteral("parakeet") : QStringLiteral("whisper");
}

QString DictationRouteSummary::analyticsText() const {
  QString pBucket = QStringLiteral("none");
  if (p) {
    if (*p >= 0.95) pBucket = QStringLiteral("p95+");
    else if (*p <= 0.3) pBucket = QStringLiteral("p30-");
    else pBucket = QStringLiteral("p30-95");
  }
  QString heldBucket;
  if (held < 1) heldBucket = QStringLiteral("<1s");
  else if (held < 3) heldBucket = QStringLiteral("1-3s");
  else if (held < 10) heldBucket = QStringLiteral("3-10s");
  else heldBucket = QStringLiteral("10s+");
  const QString flip = homeFlip ? QStringLiteral("to_") + engineName(*homeFlip) : QStringLiteral("none");
  return QStringList{routeName(route), pBucket, heldBucket, flip}.join(QLatin1Char('/'));
}

QString routeSummaryText(const std::optional<DictationRouteSummary>& summary) {
  return summary ? summary->analyticsText() : QStringLiteral("unrouted/none/none/none");
}

}  // namespace brevio
