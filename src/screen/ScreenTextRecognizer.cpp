#include "screen/ScreenTextRecognizer.h"

#include <QStringList>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

namespace brevio {
namespace {

struct CancelState {
  const std::atomic<bool>* cancel = nullptr;
};

bool shouldCancel(void* data, int) {
  const auto* state = static_cast<const CancelState*>(data);
  return state->cancel && state->cancel->load();
}

}  // namespace

ScreenTextRecognizer::ScreenTextRecognizer() = default;

ScreenTextRecognizer::~ScreenTextRecognizer() {
  if (m_api) m_api->End();
}

bool ScreenTextRecognizer::isAvailable() {
  if (m_api) return true;
  if (m_loadFailed) return false;
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
    m_loadFailed = true;
    return false;
  }
  api->SetPageSegMode(tesseract::PSM_AUTO);
  m_api = std::move(api);
  return true;
}

ScreenTextRecognizer::Result ScreenTextRecognizer::recognize(const QImage& image, std::chrono::milliseconds deadline,
                                                             const std::atomic<bool>* cancel) {
  Result result;
  if (image.isNull() || !isAvailable()) return result;
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  m_api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
  // Screens are drawn at about 96 dots per inch; without a resolution
  // Tesseract guesses from the picture and warns.
  m_api->SetSourceResolution(96);
  CancelState state{cancel};
  tesseract::ETEXT_DESC monitor;
  monitor.cancel = &shouldCancel;
  monitor.cancel_this = &state;
  monitor.set_deadline_msecs(int32_t(std::max<qint64>(1, deadline.count())));
  const int failed = m_api->Recognize(&monitor);
  result.deadlinePassed = monitor.deadline_exceeded();
  if (failed != 0 || result.deadlinePassed || (cancel && cancel->load())) {
    m_api->Clear();
    return result;
  }
  std::unique_ptr<char[]> text(m_api->GetUTF8Text());
  m_api->Clear();
  result.text = tidyRecognizedText(text ? QString::fromUtf8(text.get()) : QString());
  return result;
}

QString tidyRecognizedText(const QString& raw) {
  QStringList lines;
  for (const QString& line : raw.split(u'\n')) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) lines << trimmed;
  }
  return lines.join(u'\n');
}

}  // namespace brevio
