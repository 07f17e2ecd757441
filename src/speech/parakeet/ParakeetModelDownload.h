#pragma once

#include "platform/core/Cancellation.h"
#include "speech/parakeet/ParakeetErrors.h"
#include "speech/parakeet/ParakeetModelStore.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

namespace brevio {

// Fetches the pinned release of the Parakeet model from the model hub
// (setting `modelHubBaseURL`) into a staging folder beside the model folder,
// each file checked against its pinned size, the whole verified against the
// pins, and the staging folder then renamed into place. Only https, or a
// loopback address, is fetched from. A transfer that stalls for a minute is
// given up.
namespace ParakeetModelDownload {

inline constexpr qint64 kStallSeconds = 60;

// The address of one pinned file at the pinned revision.
QUrl fileURL(const QString& relativePath);
// Throws a RecognizerError or ParakeetUnavailable with a sentence to show.
// `force` discards what the folder holds first. Progress is a fraction 0 to 1.
QCoro::Task<void> download(QString folder, ParakeetModelStore::PinTable table, bool force,
                           std::function<void(double)> progress, CancellationToken token = {});

}  // namespace ParakeetModelDownload

}  // namespace brevio
