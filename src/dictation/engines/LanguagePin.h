#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <utility>

namespace brevio::LanguagePin {

// A language detection's table: code to the natural log of its probability,
// in the recognizer's order.
using Table = QVector<QPair<QString, float>>;

struct LanguageRead {
  QString lang;
  double p = 0;
  bool operator==(const LanguageRead&) const = default;
};

// What one detection says once restricted to the languages the user speaks.
struct Reading {
  std::optional<LanguageRead> read;       // among the allowed languages, renormalised over them
  std::optional<LanguageRead> globalTop;  // over the whole table, as detected
  bool substitutedCandidate = false;      // nothing allowed was detected: `read` is the first allowed language at 0
  bool operator==(const Reading&) const = default;
};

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

// The entry with the largest log-probability; the first met wins a tie and a
// NaN never wins a comparison.
std::optional<QPair<QString, float>> topLanguage(const Table& table);
// An empty `allowed` list restricts nothing.
Reading reading(const Table& table, const QStringList& allowed);
// "en 0.91, de 0.05, nl 0.01": the `limit` most probable entries.
QString probabilitySummary(const Table& table, int limit);
// The pin after one read, and why, for the log.
std::pair<State, QString> advance(const State& state, const std::optional<LanguageRead>& detected,
                                  const std::optional<QString>& fallback, bool finalUtterance);

}  // namespace brevio::LanguagePin
