#pragma once

#include <QList>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPainter;

namespace brevio {

class ImportWaveform;
class StyledButton;

// One status message of the library, as data: what the app is working on or
// what needs the user. The row is rebuilt whenever any of it changes.
struct LibraryStatusRowContent {
  enum class Leading { spinner, warning, none };
  enum class Tone { neutral, warning, cobalt };
  struct Action {
    QString title;
    bool primary = false;
    QString accessibility;  // the title when empty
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
  std::optional<QVector<double>> waveform;  // an imported file's peaks
  double progress = 0;  // through the waveform
  bool outerPadding = true;
  double settle = 0;  // 1 fades the surface out and folds the waveform away
  double lift = 0;  // 1 swaps the tinted surface for a raised opaque card
  double collapse = 0;  // 1 folds the row away upwards to no height
};

// The amber of warnings, per appearance, and the cobalt accent.
QColor libraryAmber(const QWidget* widget);
QColor libraryCobalt();

// The rounded, tinted surface under a status row (and the sidebar's promo
// row): the sidebar glass with the tone's fill at `fill` opacity and its
// hairline at `border` opacity. A warning in an inactive window is drawn as
// neutral.
void paintPinnedRowSurface(QPainter& painter, const QRectF& rect, LibraryStatusRowContent::Tone tone, double fill,
                           double border, const QWidget* widget);

// "42 percent": what the progress bar reads to assistive technology.
QString barAccessibilityValue(double value);

// The one status-row component of the library: the leading mark, the title
// or status, an inline action when it fits beside the title, a close
// button, then the status, detail, waveform, progress bar and the actions
// that did not go inline.
class LibraryStatusRow : public QWidget {
  Q_OBJECT

 public:
  explicit LibraryStatusRow(LibraryStatusRowContent content, QWidget* parent = nullptr);

  const LibraryStatusRowContent& content() const { return m_content; }
  // Whether the single action stands at the end of the first line.
  bool inlineFits() const { return m_inlineFits; }
  // The buttons of the actions as shown now, in order.
  QList<StyledButton*> visibleActionButtons() const;
  StyledButton* closeButton() const { return m_close; }
  QWidget* progressBar() const { return m_bar; }
  ImportWaveform* waveform() const { return m_waveform; }
  QLabel* firstLineText() const { return m_firstLine; }
  // The tone the surface is drawn in now (warning turns neutral while the
  // window is inactive).
  LibraryStatusRowContent::Tone effectiveTone() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool inlineRuleApplies() const;
  int idealInlineWidth() const;
  void measureInline();
  QRectF surfaceRect() const;

  LibraryStatusRowContent m_content;
  bool m_inlineFits = true;
  bool m_sized = false;
  QWidget* m_mark = nullptr;
  QLabel* m_firstLine = nullptr;
  StyledButton* m_inlineAction = nullptr;
  StyledButton* m_close = nullptr;
  QWidget* m_below = nullptr;
  QList<StyledButton*> m_belowActions;
  QWidget* m_belowActionsRow = nullptr;
  ImportWaveform* m_waveform = nullptr;
  QWidget* m_bar = nullptr;
  QTimer m_spin;
};

}  // namespace brevio
