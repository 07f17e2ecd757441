#pragma once

#include <QString>

#include <stdexcept>

namespace brevio {

// Parakeet cannot be used; `reason()` says why in a short phrase and
// `what()` is the sentence dictation shows for it.
class ParakeetUnavailable : public std::runtime_error {
 public:
  explicit ParakeetUnavailable(const QString& reason)
      : std::runtime_error(QStringLiteral("Dictation isn't available on this computer: %1").arg(reason).toStdString()),
        m_reason(reason) {}
  QString reason() const { return m_reason; }

 private:
  QString m_reason;
};

}  // namespace brevio
