#include "platform/core/RunActivity.h"

namespace brevio {

QString runActivityName(RunActivity activity) {
  switch (activity) {
    case RunActivity::Onboarding: return QStringLiteral("onboarding");
    case RunActivity::Recording: return QStringLiteral("recording");
    case RunActivity::Dictating: return QStringLiteral("dictating");
  }
  return {};
}

QSet<RunActivity>& activeRunActivities() {
  static QSet<RunActivity> active;
  return active;
}

}  // namespace brevio
