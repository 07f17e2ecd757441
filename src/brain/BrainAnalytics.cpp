#include "brain/BrainAnalytics.h"

namespace brevio::Analytics {

QString providerBucket(BrainKind kind, const QString& suffix) {
  return brainKindRawValue(kind) + QLatin1Char('/') + suffix;
}

}  // namespace brevio::Analytics
