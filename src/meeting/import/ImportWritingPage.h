#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace brevio {

class ImportDropModel;

// "4 s" below a minute and a half, else whole minutes: "3 min".
QString importDurationLabel(double seconds);

// The library's detail page while an imported recording is transcribed and
// its note written: what is happening, then the summary and the transcript
// as they arrive, grey bars until then. It only reads the drop model.
class ImportWritingPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMaximumWidth = 620;
  static constexpr int kTranscriptLines = 12;

  explicit ImportWritingPage(const QString& title, ImportDropModel& model, QWidget* parent = nullptr);

  // "Imported just now · 3 min · Transcribing on this computer…"
  static QString statusLine(const ImportDropModel& model);
  // The lines of the streamed note's first level-2 section that has any,
  // without list marks and bold marks; none until there is one.
  static std::optional<QString> summaryLines(const std::optional<QString>& note);

  void refresh();

 private:
  ImportDropModel& m_model;
  QLabel* m_status = nullptr;
  QLabel* m_summary = nullptr;
  QWidget* m_summaryBars = nullptr;
  QLabel* m_transcript = nullptr;
  QWidget* m_transcriptBars = nullptr;
};

}  // namespace brevio
