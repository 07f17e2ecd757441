#pragma once

#include <QString>

#include <stdexcept>

namespace brevio {

// An error of the speech engine with a domain and a numeric code, as the
// model fetches and the live start report them. `what()` is the message.
class WhisperError : public std::runtime_error {
 public:
  WhisperError(int code, const QString& message)
      : std::runtime_error(message.toStdString()), m_code(code) {}
  static QString domain() { return QStringLiteral("Tavlin.Whisper"); }
  int code() const { return m_code; }
  QString message() const { return QString::fromStdString(what()); }

 private:
  int m_code;
};

class ModelUnavailable : public std::runtime_error {
 public:
  ModelUnavailable() : std::runtime_error("The speech model isn't loaded.") {}
};

class CaptureAlreadyActive : public std::runtime_error {
 public:
  CaptureAlreadyActive() : std::runtime_error("The last recording is still closing. Try again in a moment.") {}
};

class CaptureSuperseded : public std::runtime_error {
 public:
  CaptureSuperseded() : std::runtime_error("The recording was stopped while the microphone was starting.") {}
};

// A waiting task was cancelled.
class TaskCancelled : public std::runtime_error {
 public:
  TaskCancelled() : std::runtime_error("The operation was cancelled.") {}
};

// The text of any exception as a user-facing description.
QString describe(const std::exception& error);

}  // namespace brevio
