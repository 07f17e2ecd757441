#pragma once

#include <QString>

#include <optional>

namespace brevio {

// How the router sent one take: to Parakeet, to Whisper, to the home engine
// because the language read abstained, or parked until Whisper is ready.
struct DictationRouteSummary {
  enum class Route { Parakeet, Whisper, AbstainHome, Parked };
  enum class Engine { Parakeet, Whisper };

  Route route = Route::Whisper;
  Engine engine = Engine::Whisper;  // the engine that decoded (or will decode) the take
  std::optional<double> p;          // the language read's probability
  double held = 0;                  // seconds the key was held
  std::optional<Engine> homeFlip;   // the new home engine when this take changed it
  bool operator==(const DictationRouteSummary&) const = default;

  // route/p/held/flip, e.g. "parakeet/p95+/1-3s/none".
  QString analyticsText() const;
};

QString routeName(DictationRouteSummary::Route route);
QString engineName(DictationRouteSummary::Engine engine);
// The analytics text of a summary; "unrouted/none/none/none" without one.
QString routeSummaryText(const std::optional<DictationRouteSummary>& summary);

}  // namespace brevio
