#include "brain/StreamedExchange.h"

namespace brevio {

QCoro::Task<void> runStreamedExchange(HttpRequest request, QString provider, BrainStreamWriter writer,
                                      StreamEventReader readEvents) {
  HttpExchange exchange(request, writer.cancellation());
  const StreamHead head = co_await readStreamHead(exchange);
  if (head.transportFailure) {
    writer.fail(mapBrainTransportError(*head.transportFailure, provider));
    co_return;
  }
  if (head.errorStatus) {
    writer.fail(makeBrainHTTPError(*head.errorStatus, provider, head.errorBody));
    co_return;
  }
  // A named callback: GCC 12 may destroy a temporary in a co_await twice.
  std::function<void(const QString&)> onText = [&writer](const QString& chunk) { writer.yield(chunk); };
  const std::optional<BrainError> failure = co_await readEvents(exchange, provider, std::move(onText));
  if (failure)
    writer.fail(*failure);
  else
    writer.finish();
}

}  // namespace brevio
