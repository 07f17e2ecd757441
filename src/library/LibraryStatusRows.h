#pragma once

#include "panel/PanelRecords.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace brevio {

class BrevioModel;

// One row of the sidebar's status stack, as data: what the library says it is
// working on or what needs the user.
struct LibraryStatusRowContent {
  enum class Leading { none, spinner, warning };
  enum class Tone { neutral, warning, cobalt };
  struct Action {
    QString title;
    bool primary = false;
    QString accessibility;
    std::function<void()> run;
  };

  QString key;  // the row's identity in the stack
  Leading leading = Leading::none;
  std::optional<QString> title;
  QString status;
  std::optional<QString> detail;
  Tone tone = Tone::neutral;
  QList<Action> actions;
  std::optional<QString> closeLabel;  // a close button, with its label
  std::function<void()> close;
  std::optional<double> bar;  // a progress bar, 0 to 1
  double progress = 0;
};

// What the status stack needs besides the meeting state.
struct LibraryStatusContext {
  std::optional<QString> availableVersion;  // an update the updater found
  std::function<void()> installUpdate;
  std::function<void()> dismissUpdate;
  std::function<void()> confirmRecoveryDiscard;  // asks before discarding
  std::function<void()> openGeneralSettings;
  // The speech-model wait of an import: text, problem, progress.
  std::function<std::tuple<QString, bool, std::optional<double>>()> speechModelWait;
};

// "Transcribing… 42%": rounded half away from zero, never above 99.
QString transcribingPercentText(double fraction);
// "Downloading the speech model… 42%": truncated.
QString downloadPercentText(double fraction);
// The display title of a queued import.
QString importRowTitle(const ImportRow& row);

// The rows in order: at most one main row (processing, save error,
// unfinished meeting, banner, update, first that applies), then the first
// three queued imports and a count of the rest.
QList<LibraryStatusRowContent> libraryStatusRows(const BrevioModel& model, const LibraryStatusContext& context);

// The stack drawn from the rows' contents; rebuilt whenever the model changes.
class LibraryStatusStack : public QWidget {
  Q_OBJECT

 public:
  explicit LibraryStatusStack(QWidget* parent = nullptr);
  void setRows(const QList<LibraryStatusRowContent>& rows);
  const QList<LibraryStatusRowContent>& rows() const { return m_rows; }

 private:
  QList<LibraryStatusRowContent> m_rows;
};

}  // namespace brevio
