#pragma once

#include "panel/BrevioModel.h"
#include "ui/Animation.h"

#include <QPixmap>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace brevio {

class CommandBox;
class ErrorBanner;
class PanelHeader;
class RecordingBody;

// Everything the open meeting panel shows: the header row, a divider, at most
// one banner and, while recording, the recording body with its tabs and
// command box. A discard shrinks the whole column into the trash button.
//
// With `inset` the command box reaches kInsetReach points further out than
// the rest of the column on the left, right and bottom: the column keeps
// reach() clear on those edges and only the box uses it.
class PanelContent : public QWidget {
  Q_OBJECT

 public:
  PanelContent(BrevioModel& model, PanelTheme theme, bool liquidGlass, std::optional<bool> inset = std::nullopt,
               QWidget* parent = nullptr);
  ~PanelContent() override;

  bool isInset() const { return m_inset; }
  double reach() const;
  // The glass plates' strength, handed to the command box's fill.
  void setPlates(double plates);

  bool isBinning() const { return m_binning; }
  QPointF binPoint() const { return m_binPoint; }
  QSizeF panelSize() const { return m_panelSize; }
  bool commandFocused() const { return m_commandFocused; }
  // The column's scale and opacity as drawn now.
  double presentedScale() const;
  double presentedOpacity() const;

  QWidget* column() const { return m_column; }
  PanelHeader* header() const { return m_header; }
  ErrorBanner* banner() const { return m_banner; }
  RecordingBody* recordingBody() const { return m_body; }
  CommandBox* commandBox() const { return m_commandBox; }

  // What Ctrl+comma does: the library's settings on their first tab.
  void openSettings();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void modelChanged(BrevioModel::Property property);
  void refreshBanner();
  void refreshBody();
  void startBinning();
  void setBinning(bool binning);
  void applyBinEffect();

  BrevioModel& m_model;
  PanelTheme m_theme;
  bool m_liquidGlass;
  bool m_inset;
  double m_plates = 1;

  bool m_binning = false;
  QPointF m_binPoint{0.75, 0.05};
  QSizeF m_panelSize;
  bool m_commandFocused = false;
  AnimatedValue m_shrink{0};  // 0 full size, 1 gone into the bin
  FrameTicker m_ticker;
  QPixmap m_snapshot;

  QWidget* m_column;
  QVBoxLayout* m_columnLayout;
  PanelHeader* m_header;
  ErrorBanner* m_banner = nullptr;
  RecordingBody* m_body = nullptr;
  // Which form the column is laid out for; none before the first layout.
  std::optional<bool> m_laidOutForRecording;
  CommandBox* m_commandBox = nullptr;
};

}  // namespace brevio
