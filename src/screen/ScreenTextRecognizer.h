#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <chrono>
#include <optional>

namespace brevio {

// Reads the text of a screen picture with Tesseract (English), in a child
// process of its own: Tesseract's OpenMP loops spin on every core while
// they wait, and only a process started with a thread limit of one keeps
// them to one core (the limit is read when the process starts). The child
// is ended at the deadline, so a stuck read never outlives its frame.
class ScreenTextRecognizer {
 public:
  struct Result {
    std::optional<QString> text;  // the lines read, joined with "\n"; none when reading failed
    bool deadlinePassed = false;  // the read was ended at its deadline
  };

  // `program` is the Tesseract command-line program.
  explicit ScreenTextRecognizer(QString program = QStringLiteral("tesseract"));

  // Reads `image`; ends the read once `deadline` has passed or `cancel`
  // turns true. Blocks the calling thread.
  Result recognize(const QImage& image, std::chrono::milliseconds deadline,
                   const std::atomic<bool>* cancel = nullptr) const;

 private:
  QString m_program;
};

// The text as stored: lines trimmed, empty lines dropped, joined with "\n".
QString tidyRecognizedText(const QString& raw);

}  // namespace brevio
