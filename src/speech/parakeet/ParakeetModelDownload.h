#pragma once

#include "platform/core/Cancellation.h"
#include "speech/parakeet/ParakeetErrors.h"
#include "speech/parakeet/ParakeetModelStore.h"
#include "speech/whisper/ModelHubAnswers.h"
#include "platform/speech/Recognizer.h"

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

// The hub has no Parakeet this app accepts: it has neither layout at the
// pinned revision, or lists one whose file differs from its pin. Asking the
// same hub again changes nothing. `what()` says what the hub lacks.
class ParakeetNotOffered : public RecognizerError {
 public:
  explicit ParakeetNotOffered(const QString& sentence) : RecognizerError(sentence.toStdString()) {}
};

// The layout to fetch, as the hub's listing at the pinned revision names
// it: the first of `layouts` whose every file is listed, each file's size
// and digest (where the listing gives one of the pin's kind) checked
// against its pin. Throws ParakeetNotOffered naming the file that differs,
// or, when no layout is listed whole, saying which files were looked for.
ParakeetModelStore::PinTable layoutFromListing(const QHash<QString, ListedVersion>& listing,
                                               const QVector<ParakeetModelStore::PinTable>& layouts);

// The sentence for a hub that has none of `layouts` at the pinned revision.
QString neitherLayoutText(const QVector<ParakeetModelStore::PinTable>& layouts);

// Fetches the layout the hub publishes at the pinned revision into `folder`:
// the one its listing names (layoutFromListing), or, from a hub that gives
// no listing, the first of the layouts in force whose files it serves.
// Throws as download() does, and ParakeetNotOffered.
QCoro::Task<void> downloadPublished(QString folder, bool force, std::function<void(double)> progress,
                                    CancellationToken token = {});
// Throws a RecognizerError or ParakeetUnavailable with a sentence to show.
// `force` discards what the folder holds first. Progress is a fraction 0 to 1.
QCoro::Task<void> download(QString folder, ParakeetModelStore::PinTable table, bool force,
                           std::function<void(double)> progress, CancellationToken token = {});

}  // namespace ParakeetModelDownload

}  // namespace brevio
