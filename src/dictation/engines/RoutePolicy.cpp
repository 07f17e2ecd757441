#include "dictation/engines/RoutePolicy.h"

#include "platform/core/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace brevio {

namespace RoutePolicy {

QVector<WindowRead> usableReads(const QVector<WindowRead>& reads, bool longTake) {
  if (!longTake) return reads;
  QVector<WindowRead> spoken;
  for (const WindowRead& read : reads) {
    if (read.speechRun >= 0.5) spoken << read;
  }
  return spoken.isEmpty() ? reads : spoken;
}

Decision decide(const QVector<WindowRead>& reads, qint64 sampleCount, double held, bool readerLoaded, float peak,
                HomeEngine home) {
  using Route = DictationRouteSummary::Route;
  const QVector<WindowRead> usable = usableReads(reads, sampleCount > kLongTakeSamples);
  QVector<double> ps;
  for (const WindowRead& read : usable) {
    if (read.p) ps << *read.p;
  }
  const qsizetype failed = usable.size() - ps.size();
  Decision decision;
  if (!ps.isEmpty()) decision.p = *std::min_element(ps.cbegin(), ps.cend());
  const Decision abstain{Route::AbstainHome, home, Vote::noVote, decision.p, home == HomeEngine::Parakeet};
  const auto any = [&](auto predicate) { return std::any_of(ps.cbegin(), ps.cend(), predicate); };

  if (held < 1.0 || !readerLoaded) {
    decision = abstain;
  } else if (failed > 0) {
    decision = {Route::Whisper, HomeEngine::Whisper, Vote::noVote, decision.p, false};
  } else if (ps.isEmpty()) {
    decision = abstain;
  } else if (any([](double p) { return p <= 0.3; })) {
    decision = {Route::Whisper, HomeEngine::Whisper, Vote::confidentWhisper, decision.p, false};
  } else if (sampleCount <= kLongTakeSamples && any([](double p) { return p < 0.95 || std::isnan(p); })) {
    decision = abstain;
    decision.vote = Vote::uncertain;
  } else {
    decision = {Route::Parakeet, HomeEngine::Parakeet, Vote::confidentParakeet, decision.p, true};
  }
  // A clipped take's language read is not evidence about the user.
  if (peak > 1.0f) decision.vote = Vote::noVote;
  return decision;
}

std::pair<HomeEngine, qint64> nextHome(Vote vote, std::optional<double> p, std::optional<HomeEngine> detected,
                                       HomeEngine home, qint64 run) {
  switch (vote) {
    case Vote::confidentParakeet:
      if (p && *p >= 0.95) return {run + 1 >= 2 ? HomeEngine::Parakeet : home, run + 1};
      return {home, 0};
    case Vote::confidentWhisper:
      return {detected == HomeEngine::Whisper ? HomeEngine::Whisper : home, 0};
    case Vote::uncertain:
      return {home, 0};
    case Vote::noVote:
      return {home, run};
  }
  return {home, run};
}

}  // namespace RoutePolicy

namespace {
const QString kHomeEngineKey = QStringLiteral("dictationHomeEngine");
const QString kConfidentRunKey = QStringLiteral("dictationHomeConfidentRun");
}  // namespace

std::pair<HomeEngine, qint64> HomeEngineStore::read() const {
  const UserDefaults& defaults = UserDefaults::standard();
  const HomeEngine home = defaults.string(kHomeEngineKey) == QLatin1String("whisper") ? HomeEngine::Whisper
                                                                                      : HomeEngine::Parakeet;
  return {home, defaults.integer(kConfidentRunKey)};
}

void HomeEngineStore::write(HomeEngine home, qint64 run) const {
  UserDefaults& defaults = UserDefaults::standard();
  defaults.set(kHomeEngineKey, engineName(home));
  defaults.set(kConfidentRunKey, run);
}

Milliseconds defaultParkedDeadline(double held) {
  const double seconds = std::min(150.0, std::max(0.0, std::isnan(held) ? 0.0 : held) * 0.4 + 4.0);
  return Milliseconds(static_cast<qint64>(seconds * 1000.0));
}

}  // namespace brevio
