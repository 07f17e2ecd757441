#include "panel/ExpandedPanel.h"

#include "panel/PanelContent.h"

#include <QMouseEvent>

namespace brevio {


ExpandedPanel::ExpandedPanel(BrevioModel& model, PanelTheme theme, bool liquidGlass, QWidget* parent)
    : QWidget(parent), m_model(model), m_theme(theme), m_liquidGlass(liquidGlass), m_mode(model.mode()) {
  // The command box uses the panel's outer margin from within: the content
  // keeps its reach on the left, right and bottom inside these 560 points.
  m_content = new PanelContent(model, theme, liquidGlass, true, this);
  connect(&m_model, &BrevioModel::changed, this, [this] { modelChanged(); });
}

QSize ExpandedPanel::sizeHint() const {
  if (m_model.mode() == BrevioModel::Mode::Recording) return {kWidth, kRecordingHeight};
  return {kWidth, m_content->sizeHint().height()};
}

void ExpandedPanel::modelChanged() {
  if (m_model.mode() == m_mode) return;
  m_mode = m_model.mode();
  updateGeometry();
}

void ExpandedPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_content->setGeometry(rect());
}

// Transparent parts of the panel still take the click.
void ExpandedPanel::mousePressEvent(QMouseEvent* event) { event->accept(); }

PanelChrome::PanelChrome(BrevioModel& model, PanelTheme theme, bool liquidGlass, QWidget* parent)
    : QWidget(parent), m_panel(new ExpandedPanel(model, theme, liquidGlass, this)) {}

QSize PanelChrome::sizeHint() const { return m_panel->sizeHint() + QSize(2 * kMargin, 2 * kMargin); }

void PanelChrome::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize panel = m_panel->sizeHint();
  const int width = std::max(0, this->width() - 2 * kMargin);
  m_panel->setGeometry((this->width() - width) / 2, kMargin, width, panel.height());
}

void PanelChrome::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace brevio
