// While a meeting records: pausing it, typed notes and images.
#include "meeting/BrevioNotchController.h"

#include "panel/BrevioModel.h"
#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "recording/RecordingStore.h"
#include "screen/ScreenContextSession.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QSaveFile>

namespace brevio {

namespace {

const QString kImageNotSaved =
    QStringLiteral("Couldn't save the pasted image. Check free disk space, then try again.");
constexpr int kNotesTab = 1;

}  // namespace

void BrevioNotchController::togglePause() {
  if (m_model.mode() != BrevioModel::Mode::Recording) return;
  const bool paused = !m_model.isPaused();
  m_model.setPaused(paused);
  Analytics::trackPanel(QStringLiteral("meeting_pause_toggled"), paused ? QStringLiteral("pause") : QStringLiteral("resume"));
  const QDateTime now = Clock::shared().now();
  if (paused) {
    m_model.setLevel(0);
    m_model.clearVoiceFrames();
    m_model.setPausedSince(now);
  } else if (const std::optional<QDateTime> since = m_model.pausedSince()) {
    m_model.setPausedTotal(m_model.pausedTotal() + double(since->msecsTo(now)) / 1000.0);
    m_model.setPausedSince(std::nullopt);
  }
  setCapturePaused(paused);
  if (m_screenContext) m_screenContext->setPaused(paused);
}

// While paused the mixer drops what the microphone and the system play, so
// nothing of the paused span is transcribed or spooled.
void BrevioNotchController::setCapturePaused(bool paused) {
  if (const std::shared_ptr<CaptureProcessor> processor = m_whisper->processor()) processor->setPaused(paused);
}

void BrevioNotchController::addNote(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  if (m_model.mode() != BrevioModel::Mode::Recording) return;
  LiveNote note;
  note.at = m_model.elapsed(Clock::shared().now());
  note.text = trimmed;
  m_model.editLiveNotes([&note](QList<LiveNote>& notes) { notes.push_back(note); });
  Analytics::trackPanel(QStringLiteral("panel_note_added"), QString());
}

void BrevioNotchController::addImage(const QImage& image) {
  if (m_model.mode() != BrevioModel::Mode::Recording) return;
  ++m_imageCount;
  if (image.isNull()) return;
  const QDateTime at = m_session.buttonAt().value_or(Clock::shared().now());
  const QString folder = recordingsFolder();
  const QString file = QDir(folder).filePath(meetingFileStamp(at) + QStringLiteral("-img") +
                                             QString::number(m_imageCount) + QStringLiteral(".png"));
  QDir().mkpath(folder);
  QSaveFile out(file);
  const bool written = out.open(QIODevice::WriteOnly) && image.save(&out, "PNG") && out.commit();
  if (!written) {
    m_model.setProblemText(kImageNotSaved);
    return;
  }
  LiveNote note;
  note.at = m_model.elapsed(Clock::shared().now());
  note.imagePath = file;
  m_model.editLiveNotes([&note](QList<LiveNote>& notes) { notes.push_back(note); });
  if (m_model.recordingTab() != kNotesTab) m_model.setRecordingTab(kNotesTab);
}

void BrevioNotchController::pickImage() {
  if (m_model.mode() != BrevioModel::Mode::Recording || !m_services.pickImageFiles) return;
  for (const QString& file : m_services.pickImageFiles()) {
    QImageReader reader(file);
    const QImage image = reader.read();
    if (!image.isNull()) addImage(image);
  }
}

bool BrevioNotchController::handlePasteShortcut(int key, Qt::KeyboardModifiers modifiers) {
  if (m_model.mode() != BrevioModel::Mode::Recording) return false;
  // Ctrl+Shift+V is another shortcut; only the plain paste is ours.
  if (key != Qt::Key_V || (modifiers & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // Text pastes into the panel's fields as usual.
  if (!data || data->hasText() || !data->hasImage()) return false;
  const QImage image = qvariant_cast<QImage>(data->imageData());
  if (image.isNull()) return false;
  addImage(image);
  return true;
}

bool BrevioNotchController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (handlePasteShortcut(key->key(), key->modifiers())) return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace brevio
