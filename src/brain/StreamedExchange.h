#pragma once

#include "brain/BrainError.h"
#include "brain/BrainHttp.h"
#include "brain/BrainProvider.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace brevio {

// Reads a streamed reply's events, handing each piece of text on; nothing
// when the reply completed, else its failure (already worded for the provider).
using StreamEventReader = QCoro::Task<std::optional<BrainError>> (*)(HttpExchange& exchange, QString provider,
                                                                      std::function<void(const QString&)> onText);

// One streamed request to a hosted model: a transport failure or an error
// status ends the reply in the provider's words, otherwise `readEvents` feeds
// the writer until the reply completes or fails.
QCoro::Task<void> runStreamedExchange(HttpRequest request, QString provider, BrainStreamWriter writer,
                                      StreamEventReader readEvents);

}  // namespace brevio
