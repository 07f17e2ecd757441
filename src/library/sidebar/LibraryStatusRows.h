#pragma once

#include "library/sidebar/LibraryStatusRow.h"
#include "library/sidebar/LibraryTexts.h"
#include "panel/PanelRecords.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace brevio {

class BrevioModel;
class ImportDropModel;

// What the status stack needs besides the meeting state.
struct LibraryStatusContext {
  std::optional<QString> availableVersion;  // an update the updater found
  std::function<void()> installUpdate;
  std::function<void()> dismissUpdate;
  std::function<void()> confirmRecoveryDiscard;  // asks before discarding
  std::function<void()> openSpeechSettings;
  // The speech-model wait of an import; the shared download's when unset.
  std::function<SpeechModelWaitStatus()> speechModelWait;
  // The drag-and-drop import's shared state, when the library hosts it.
  const ImportDropModel* drop = nullptr;
};

// "Transcribing… 42%": rounded half away from zero, never above 99.
QString transcribingPercentText(double fraction);
// "Downloading the speech model… 42%": truncated.
QString downloadPercentText(double fraction);
// The display title of a queued import.
QString importRowTitle(const ImportRow& row);

// The rows in order: at most one main row (a finished import, the import or
// meeting being processed, save error, unfinished meeting, banner, update:
// the first that applies), then the first three queued imports (without the
// file landing from a drop) and a count of the rest.
QList<LibraryStatusRowContent> libraryStatusRows(const BrevioModel& model, const LibraryStatusContext& context);

// The row of a dropped file being transcribed and written, with its peaks.
LibraryStatusRowContent importProcessingRow(const BrevioModel& model, const ImportDropModel& drop,
                                            const QVector<double>& peaks);
// The row a dropped file gets in the list: its processing row while it runs,
// else its queue row, else a placeholder until the queue lists it. Without
// the meeting state only the placeholder.
LibraryStatusRowContent landingRow(const BrevioModel* model, const ImportDropModel& drop, const QString& name,
                                   const LibraryStatusContext& context = {});
// Whether the file that is landing is the one being processed: its slot then
// stands above the main row, else below it.
bool landingIsProcessing(const BrevioModel& model, const ImportDropModel& drop);

// The stack drawn from the rows' contents; rebuilt whenever the model changes.
// The landing slot of a dropped file, when given, stands first or after the
// main row.
class LibraryStatusStack : public QWidget {
  Q_OBJECT

 public:
  explicit LibraryStatusStack(QWidget* parent = nullptr);
  void setLandingSlot(QWidget* slot);
  void setRows(const QList<LibraryStatusRowContent>& rows, bool slotFirst = false);
  const QList<LibraryStatusRowContent>& rows() const { return m_rows; }
  QList<LibraryStatusRow*> rowViews() const;
  // The height the finished import's row had before it began to fold.
  int doneHeight() const { return m_doneHeight; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* foldingRow(const LibraryStatusRowContent& content);

  QList<LibraryStatusRowContent> m_rows;
  QWidget* m_slot = nullptr;
  int m_doneHeight = 70;
};

}  // namespace brevio
