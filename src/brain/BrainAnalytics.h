#pragma once

#include "brain/BrainKind.h"

#include <QString>

namespace brevio::Analytics {

// The provider label of "note_generated": the kind's identifier, "/" and the suffix.
QString providerBucket(BrainKind kind, const QString& suffix);

}  // namespace brevio::Analytics
