#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace tesseract {
class TessBaseAPI;
}

namespace brevio {

// Reads the text of a screen picture with Tesseract (English). One instance
// per thread: the engine is made on first use and kept, since loading its
// model costs more than reading a screen.
class ScreenTextRecognizer {
 public:
  struct Result {
    std::optional<QString> text;  // the lines read, joined with "\n"; none when reading failed
    bool deadlinePassed = false;  // Tesseract gave up at the deadline
  };

  ScreenTextRecognizer();
  ~ScreenTextRecognizer();
  ScreenTextRecognizer(const ScreenTextRecognizer&) = delete;
  ScreenTextRecognizer& operator=(const ScreenTextRecognizer&) = delete;

  // Reads `image`; Tesseract's own progress check ends the work once
  // `deadline` has passed or `cancel` turns true, so a stuck read never
  // outlives its frame.
  Result recognize(const QImage& image, std::chrono::milliseconds deadline,
                   const std::atomic<bool>* cancel = nullptr);

  // Whether the engine and its English model load.
  bool isAvailable();

 private:
  std::unique_ptr<tesseract::TessBaseAPI> m_api;
  bool m_loadFailed = false;
};

// The text as stored: lines trimmed, empty lines dropped, joined with "\n".
QString tidyRecognizedText(const QString& raw);

}  // namespace brevio
