#include "speech/whisper/WhisperModelFetches.h"

#include "platform/core/ThreadContext.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

long wholePercent(double fraction) { return std::lround(std::clamp(fraction, 0.0, 1.0) * 100); }

bool sameShown(const WhisperModelFetches::Status& a, const WhisperModelFetches::Status& b) {
  using Kind = WhisperModelFetches::Kind;
  if (a.kind != b.kind) return false;
  if (a.kind == Kind::downloading)
    return wholePercent(a.fraction) == wholePercent(b.fraction) && a.hubSilent == b.hubSilent;
  return a.message == b.message;
}

}  // namespace

WhisperModelFetches& WhisperModelFetches::shared() {
  static WhisperModelFetches* fetches = [] {
    auto* made = new WhisperModelFetches;
    // Whichever thread asks first, the reports are delivered on the main one.
    if (QCoreApplication* app = QCoreApplication::instance()) made->moveToThread(app->thread());
    return made;
  }();
  return *fetches;
}

void WhisperModelFetches::report(const QString& variant, const Status& status) {
  // Posted even from the main thread, so reports reach the views in the
  // order they were made.
  postTo(this, [this, variant, status] { apply(variant, status); });
}

void WhisperModelFetches::apply(const QString& variant, const Status& status) {
  const auto found = m_statuses.constFind(variant);
  if (found != m_statuses.constEnd() && sameShown(*found, status)) return;
  if (found == m_statuses.constEnd() && status.kind == Kind::idle) return;
  m_statuses.insert(variant, status);
  Q_EMIT changed(variant);
}

}  // namespace brevio
