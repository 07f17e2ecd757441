#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// The streamed messages format (server-sent events of JSON payloads) spoken
// by the Anthropic-style providers and the relay.

// A failure text for an "error" event or a refusal, else nothing.
std::optional<QString> eventFailure(const QString& payload);
bool isMessageStop(const QString& payload);
// The text of a "content_block_delta" with a "text_delta", else nothing.
std::optional<QString> textDelta(const QString& payload);
// "[DONE]", or a text that parses as a JSON object or array.
bool isCompleteEvent(const QString& joined);
// At the end of the body: the pending payloads joined with "\n" (and the
// list cleared), unless that is empty or "[DONE]".
std::optional<QString> takePendingEvent(QStringList& pending);

// Turns body lines into event payloads. A "data:" payload completes an event
// as soon as the joined data is complete JSON, without waiting for the blank
// line; data split over several lines is joined with "\n".
class EventAssembler {
 public:
  // The event this line completes, if any ("[DONE]" and empty events are dropped).
  std::optional<QString> feed(const QString& line);
  // The event left pending when the body ended.
  std::optional<QString> finish() { return takePendingEvent(m_pending); }

 private:
  QStringList m_pending;
};

}  // namespace brevio
