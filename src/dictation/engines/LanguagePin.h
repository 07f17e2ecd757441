#pragma once

#include <QString>

#include <optional>

namespace brevio::LanguagePin {

// The language a take is decoded in: none, read from the audio (confirmed
// once `settled`), or the user's explicit choice (`forced`).
struct State {
  std::optional<QString> language;
  std::optional<double> confidence;
  std::optional<QString> streakLanguage;
  long long streakLength = 0;
  bool settled = false;
  bool forced = false;
  bool operator==(const State&) const = default;

  static State forcedTo(const QString& code) {
    State state;
    state.language = code;
    state.settled = true;
    state.forced = true;
    return state;
  }
};

}  // namespace brevio::LanguagePin
