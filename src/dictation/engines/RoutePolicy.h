#pragma once

#include "dictation/engines/DictationRouteSummary.h"
#include "platform/core/Clock.h"

#include <QString>
#include <QVector>

#include <optional>
#include <utility>

namespace brevio {

// The engine a user's takes go to when their language cannot be told: it
// turns to Parakeet after two takes confidently in Parakeet's languages and
// to Whisper once Whisper finds a language outside them.
using HomeEngine = DictationRouteSummary::Engine;

// The pure rules of the dictation router: which language reads of a take
// count, and how they pick the engine and move the home engine.
namespace RoutePolicy {

// One 15 s window's language read.
struct WindowRead {
  std::optional<double> p;  // the share of Parakeet's languages; absent when the read failed
  double speechRun = 0;     // seconds of the window's longest stretch of voice
  bool operator==(const WindowRead&) const = default;
};

enum class Vote { confidentParakeet, confidentWhisper, uncertain, noVote };

struct Decision {
  DictationRouteSummary::Route route = DictationRouteSummary::Route::AbstainHome;
  HomeEngine engine = HomeEngine::Parakeet;
  Vote vote = Vote::noVote;
  std::optional<double> p;  // the smallest usable probability
  bool liveTrusted = false;
  bool operator==(const Decision&) const = default;
};

inline constexpr qint64 kLongTakeSamples = 240'000;  // 15 s

// On a take over 15 s, the reads of windows that held half a second of
// continuous voice, unless none did.
QVector<WindowRead> usableReads(const QVector<WindowRead>& reads, bool longTake);
Decision decide(const QVector<WindowRead>& reads, qint64 sampleCount, double held, bool readerLoaded, float peak,
                HomeEngine home);
// The new home engine and confident run after a take.
std::pair<HomeEngine, qint64> nextHome(Vote vote, std::optional<double> p, std::optional<HomeEngine> detected,
                                       HomeEngine home, qint64 run);

}  // namespace RoutePolicy

// The home engine and its confident run in the user defaults
// (`dictationHomeEngine`, `dictationHomeConfidentRun`).
struct HomeEngineStore {
  std::pair<HomeEngine, qint64> read() const;
  void write(HomeEngine home, qint64 run) const;
};

// How long a parked take's decode may run: 4 s plus 0.4 s per second held,
// at most 150 s.
Milliseconds defaultParkedDeadline(double held);

}  // namespace brevio
