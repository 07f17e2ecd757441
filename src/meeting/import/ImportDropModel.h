#pragma once

#include "recording/WaveformPeaks.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVector>

#include <functional>
#include <optional>

namespace brevio {

// The one shared state of the library window's drag-and-drop import surface:
// the drag that hovers the window, the dropped file flying into the import
// list, the waveform peaks of every file seen, the phase of the import being
// transcribed and written, and the import that has just finished. The drop
// catcher and the meeting controller write it; the overlay, the landing
// slot and the writing page only draw it. Main thread only.
class ImportDropModel : public QObject {
  Q_OBJECT

 public:
  struct Hover {
    QPointF location;  // the pointer, in the library view's coordinates
    std::optional<QString> name;
    int count = 0;
    bool operator==(const Hover&) const = default;
  };
  struct Landing {
    QDateTime start;
    QRectF from;
    std::optional<QString> name;
    bool operator==(const Landing&) const = default;
  };
  struct Done {
    QString name;
    QString title;
    QString subline;
    std::optional<QUrl> note;
    QDateTime start;
    bool operator==(const Done&) const = default;
  };

  static constexpr int kBars = 56;
  static constexpr double kLandingSeconds = 0.85;
  static constexpr double kDoneSeconds = 0.9;
  static constexpr int kLandingPolls = 150;
  static constexpr double kPreviewCharacters = 900;

  static ImportDropModel& shared();
  explicit ImportDropModel(QObject* parent = nullptr);

  const std::optional<Hover>& hover() const { return m_hover; }
  void setHover(const std::optional<Hover>& hover);
  // Moves the hover's pointer; notifies on every call while a drag moves.
  void moveHover(const QPointF& location);
  const std::optional<Landing>& landing() const { return m_landing; }
  void setLanding(const std::optional<Landing>& landing);
  const QHash<QString, WaveformPeaks::Result>& waves() const { return m_waves; }
  QRectF cardFrame() const { return m_cardFrame; }
  void setCardFrame(const QRectF& frame);
  QRectF slotFrame() const { return m_slotFrame; }
  void setSlotFrame(const QRectF& frame);
  qint64 blinks() const { return m_blinks; }
  const std::optional<QString>& running() const { return m_running; }
  const std::optional<double>& transcribed() const { return m_transcribed; }
  void setTranscribed(const std::optional<double>& fraction);
  bool summarizing() const { return m_summarizing; }
  void setSummarizing(bool summarizing);
  const std::optional<QString>& transcriptPreview() const { return m_transcriptPreview; }
  void setTranscriptPreview(const std::optional<QString>& preview);
  const std::optional<QString>& noteDraft() const { return m_noteDraft; }
  void setNoteDraft(const std::optional<QString>& draft);
  const std::optional<Done>& done() const { return m_done; }
  bool pageShown() const { return m_pageShown; }
  void setPageShown(bool shown);
  // When set, the time every start stamp and progress is measured at.
  const std::optional<QDateTime>& clock() const { return m_clock; }
  void setClock(const std::optional<QDateTime>& clock);
  // While set, no timed clearing starts and the views hold still.
  bool capturing() const { return m_capturing; }
  void setCapturing(bool capturing);
  // Whether the import list already shows a row for a file name.
  bool hasRow(const QString& name) const { return m_hasRow(name); }
  void setHasRow(std::function<bool(const QString&)> test);

  QDateTime now() const;

  // ---- The drag, from the catcher ----
  void dragEntered(const QList<QUrl>& urls, const QPointF& at);
  void land(bool reduceMotion);
  void loadWaves(const QList<QUrl>& urls);

  // ---- The import, from the meeting controller ----
  void start(const QString& name, WaveformPeaks::Result wave);
  void complete(const QString& name, const QString& title, const QString& subline, const std::optional<QUrl>& note);
  void reset();

  std::optional<double> landingProgress() const;
  std::optional<double> doneProgress() const;
  // Where the library's logo looks: towards the drag or the flying card.
  std::optional<QSizeF> gaze(const QRectF& logo) const;

 Q_SIGNALS:
  void changed();

 private:
  template <typename T>
  void assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Q_EMIT changed();
  }
  void clearLandingLater(const QDateTime& start, const QString& name);
  void clearDoneLater(const QDateTime& start);

  std::optional<Hover> m_hover;
  std::optional<Landing> m_landing;
  QHash<QString, WaveformPeaks::Result> m_waves;
  QRectF m_cardFrame;
  QRectF m_slotFrame;
  qint64 m_blinks = 0;
  std::optional<QString> m_running;
  std::optional<double> m_transcribed;
  bool m_summarizing = false;
  std::optional<QString> m_transcriptPreview;
  std::optional<QString> m_noteDraft;
  std::optional<Done> m_done;
  bool m_pageShown = false;
  std::optional<QDateTime> m_clock;
  bool m_capturing = false;
  std::function<bool(const QString&)> m_hasRow = [](const QString&) { return true; };
};

}  // namespace brevio
