#pragma once

#include "dictation/settings/DictationSettings.h"
#include "platform/speech/engine/MatrixPathCheck.h"
#include "speech/parakeet/ParakeetModel.h"
#include "speech/whisper/WhisperLargeDownload.h"
#include "speech/whisper/WhisperModelFetches.h"
#include "ui/SettingsContainers.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QProgressBar;

namespace brevio {

class SettingCaption;
class SettingsControlRow;
class SettingsMenuLabel;
class SettingsSecondaryButton;

// The engine sentence under "Speech recognition"; `onStandIn`: speech runs
// on the built-in English stand-in until Parakeet is ready; `whisperFails`:
// Whisper's model is on disk but does not load, so the stand-in serves too;
// `noModelYet`: no speech model is on disk at all, so nothing serves until
// one has downloaded.
QString engineStatusText(DictationEnginePreference preference, const ParakeetModel::Status& parakeet, bool warm,
                         bool onStandIn, bool whisperFails = false, bool noModelYet = false);
// The failure sentence of a Parakeet install that failed with `message`,
// naming `standIn`, what serves speech meanwhile (empty: nothing does yet).
QString parakeetFailureText(const QString& message, const QString& standIn);
// The stand-in note shows while the installed stand-in serves speech, that
// is unless a warm Parakeet is the engine picked.
bool showsStandInNote(DictationEnginePreference preference, ParakeetModel::State state, bool warm,
                      bool standInInstalled);
// The line under the engine when a Whisper model on disk would not load,
// from the reasons recorded for the large and the base model.
std::optional<QString> whisperLoadFailureText(const std::optional<QString>& large, const std::optional<QString>& base);
// The large Whisper download's line, or none while it has nothing to say;
// `whisperTranscribesMeetings`: Whisper, not Parakeet, is the meeting
// engine, so an installed large model is what meeting notes now come from.
// `hubSilent`: nothing came from the model hub for a while.
std::optional<QString> whisperDownloadText(const WhisperLargeDownload::Status& status,
                                           bool whisperTranscribesMeetings = false, bool hubSilent = false);
// The line under the engine when a check at its first use refused the
// processor's faster matrix products, so that speech runs on fp32.
std::optional<QString> matrixPathNoteText(const std::optional<engine::MatrixPathRefusal>& refusal);
// The engine the menu shows: the one in use. Parakeet that the model hub
// does not offer is not in use, Whisper is.
DictationEnginePreference engineInUse(DictationEnginePreference preference, const ParakeetModel::Status& parakeet);
// The base Whisper model's line: its download, or that it has yet to come
// while the built-in English model (`standIn`) stands in for it.
std::optional<QString> whisperBaseDownloadText(const WhisperModelFetches::Status& status, bool standIn);
// Whether the base model's line offers to fetch it again.
bool offersBaseRetry(const WhisperModelFetches::Status& status, bool standIn);
bool hidesFallbackRow(DictationEnginePreference preference, ParakeetModel::State state, bool warm);
// The languages the fallback menu offers (identifiers), by display name.
QStringList fallbackLanguages();
QString languageDisplayName(const QString& identifier);

// The "Speech" section of the General page: the dictation engine, its
// install state, the large Whisper download and the fallback language.
class SpeechSettingsSection : public SettingsSection {
  Q_OBJECT

 public:
  explicit SpeechSettingsSection(QWidget* parent = nullptr);

  DictationEnginePreference enginePreference() const { return m_engine; }
  std::optional<QString> fallbackLocaleTag() const { return m_fallback; }
  SettingsControlRow* engineRow() const { return m_engineRow; }
  SettingsMenuLabel* engineMenu() const { return m_engineMenu; }
  SettingsMenuLabel* fallbackMenu() const { return m_fallbackMenu; }
  QWidget* fallbackRow() const { return m_fallbackRow; }
  // The large model's line: its download and its retry.
  QWidget* whisperRow() const { return m_large.row; }
  SettingCaption* whisperCaption() const { return m_large.caption; }
  QProgressBar* whisperBar() const { return m_large.bar; }
  SettingsSecondaryButton* retryButton() const { return m_large.retry; }
  // The base model's line: its download and its retry.
  QWidget* baseRow() const { return m_base.row; }
  SettingCaption* baseCaption() const { return m_base.caption; }
  QProgressBar* baseBar() const { return m_base.bar; }
  SettingsSecondaryButton* baseRetryButton() const { return m_base.retry; }
  // The note shown while dictation and transcripts run on the offline
  // English stand-in instead of a Whisper model.
  SettingCaption* standInNote() const { return m_standIn; }
  SettingCaption* loadFailureNote() const { return m_loadFailure; }
  // Shown while speech runs on fp32 because the faster path failed its check.
  SettingCaption* matrixPathNote() const { return m_matrixPath; }
  // Shown while a model stays unloaded for want of free memory.
  SettingCaption* memoryShortNote() const { return m_memoryShort; }
  // Beside the load failure of whole files: fetches the model anew.
  SettingsSecondaryButton* downloadAgainButton() const { return m_downloadAgain; }

  void chooseEngine(DictationEnginePreference preference);
  void chooseFallback(const QString& identifier);
  void clearFallback();
  void reloadFromDefaults();

 protected:
  // The model files have no signal of their own: what is on disk is read
  // again each time the section shows.
  void showEvent(QShowEvent* event) override;

 private:
  // One model's download line: what it is doing, its bar, its Retry.
  struct DownloadLine {
    QWidget* row = nullptr;
    SettingCaption* caption = nullptr;
    QProgressBar* bar = nullptr;
    SettingsSecondaryButton* retry = nullptr;
  };
  DownloadLine addDownloadLine(const QString& name, std::function<void()> retry);
  static void showDownloadLine(const DownloadLine& line, const std::optional<QString>& text,
                               std::optional<double> progress, bool retry);
  void refresh();
  QCoro::Task<void> downloadWhisperAgain();

  DictationEnginePreference m_engine;
  std::optional<QString> m_fallback;
  SettingsControlRow* m_engineRow = nullptr;
  SettingsMenuLabel* m_engineMenu = nullptr;
  QProgressBar* m_parakeetBar = nullptr;
  DownloadLine m_base;
  DownloadLine m_large;
  QWidget* m_fallbackRow = nullptr;
  SettingsMenuLabel* m_fallbackMenu = nullptr;
  SettingCaption* m_standIn = nullptr;
  SettingCaption* m_loadFailure = nullptr;
  SettingCaption* m_matrixPath = nullptr;
  SettingCaption* m_memoryShort = nullptr;
  SettingsSecondaryButton* m_downloadAgain = nullptr;
  QString m_failingVariant;
  bool m_downloadingAgain = false;
  std::optional<QString> m_downloadAgainFailure;
};

}  // namespace brevio
