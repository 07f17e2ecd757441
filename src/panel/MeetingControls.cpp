#include "panel/MeetingControls.h"

#include "ui/Theme.h"
#include "ui/TranscriptActions.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QThread>

namespace brevio {

namespace {

CapsuleButtonStyle meetingButtonStyle(double fillAlpha, double hPadding) {
  CapsuleButtonStyle style;
  style.fill = Theme::ink(fillAlpha);
  style.stroke = Theme::ink(0.12);
  style.hPadding = hPadding;
  style.vPadding = 6;
  style.role = HoverRole::normal;
  style.scale = 1.05;
  style.hover = true;
  style.iconMotion = false;
  style.glass = false;
  return style;
}

// The secondary label colour of either appearance.
DynamicColor secondaryInk() { return {Theme::ink(0.5).light, Theme::ink(0.55).dark}; }

void callIfInstalled(const std::function<void()>& action) {
  if (action) action();
}

}  // namespace

MeetingPauseButton::MeetingPauseButton(BrevioModel& model, QWidget* parent)
    : StyledButton(meetingButtonStyle(0.07, 12), parent), m_model(model) {
  connect(this, &QAbstractButton::clicked, this, [this] { callIfInstalled(m_model.onTogglePause()); });
  // The label follows a pause toggled anywhere, not only here.
  connect(&m_model, &BrevioModel::didChange, this, [this](BrevioModel::Property property) {
    if (property == BrevioModel::Property::isPaused) applyLabel();
  });
  applyLabel();
}

void MeetingPauseButton::applyLabel() {
  const QString text = m_model.isPaused() ? QStringLiteral("Resume") : QStringLiteral("Pause");
  ButtonLabel label;
  label.text = text;
  label.font = Theme::systemFont(12, QFont::DemiBold);
  label.color = secondaryInk();
  setLabel(label);
  setAccessibleName(text);
}

MeetingStopButton::MeetingStopButton(BrevioModel& model, QWidget* parent)
    : StyledButton(meetingButtonStyle(0.09, 14), parent) {
  ButtonLabel label;
  label.text = QStringLiteral("Stop");
  label.font = Theme::systemFont(12, QFont::DemiBold);
  setLabel(label);  // the primary label colour
  setAccessibleName(QStringLiteral("Stop recording"));
  connect(this, &QAbstractButton::clicked, this, [&model] { callIfInstalled(model.onToggleRecording()); });
}

DiscardControl::DiscardControl(BrevioModel& model, PanelBinning binning, QWidget* parent)
    : QWidget(parent), m_model(model), m_binning(std::move(binning)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  DeleteAction::Options options;
  options.help = QStringLiteral("Discard this recording. Nothing is transcribed or saved");
  options.tip = false;
  options.confirmPrompt = QStringLiteral("Delete?");
  options.confirmLabel = QStringLiteral("Discard");
  options.callerConfirms = true;
  options.lidHeld = false;
  options.lidDropped = m_binning.isBinning && m_binning.isBinning();
  m_delete = new DeleteAction(options, [this] { discard(); }, this);
  layout->addWidget(m_delete);
}

void DiscardControl::refreshLid() { m_delete->setLid(false, m_binning.isBinning && m_binning.isBinning()); }

void DiscardControl::discard() {
  Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
  // A second press while the panel shrinks would discard twice.
  if (m_binning.isBinning && m_binning.isBinning()) return;
  if (m_binning.startBinning) m_binning.startBinning();
  refreshLid();
  callIfInstalled(m_model.onDiscardRecording());
}

void DiscardControl::reportFrame() {
  if (!isVisible()) return;
  QWidget* panel = m_binning.panel ? m_binning.panel() : nullptr;
  const QSizeF size = m_binning.panelSize ? m_binning.panelSize() : QSizeF();
  if (panel && size.width() > 0 && size.height() > 0 && m_binning.setBinPoint) {
    const QPointF mid = QRectF(mapTo(panel, QPoint(0, 0)), QSizeF(this->size())).center();
    m_binning.setBinPoint(QPointF(mid.x() / size.width(), mid.y() / size.height()));
  }
  const QPoint inWindow = mapTo(window(), QPoint(0, 0));
  m_model.setBinAnchor({double(inWindow.x()), double(inWindow.y()), double(width()), double(height())});
}

void DiscardControl::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  reportFrame();
}

void DiscardControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  reportFrame();
}

void DiscardControl::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reportFrame();
}

}  // namespace brevio
