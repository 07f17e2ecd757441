#include "panel/ExpandedPanel.h"

#include "panel/BrevioMark.h"
#include "panel/CompactPill.h"
#include "panel/RecordingBody.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace brevio {

namespace {

class MarkView : public QWidget {
 public:
  explicit MarkView(QWidget* parent) : QWidget(parent) { setFixedSize(18, 20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLogoMark(painter, QRectF(rect()), Theme::primaryLabel(this));
  }
};

// The panel's column: a header row, a divider and, while a recording runs,
// the recording body filling the rest.
class PanelColumn : public QWidget {
 public:
  PanelColumn(BrevioModel& model, PanelTheme theme, bool liquidGlass, QWidget* parent)
      : QWidget(parent), m_model(model), m_theme(theme), m_liquidGlass(liquidGlass) {
    if (theme == PanelTheme::notch) Theme::setAppearanceName(this, QStringLiteral("dark"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(new MarkView(header), 0, Qt::AlignVCenter);
    auto* title = new QLabel(QStringLiteral("Tavlin"), header);
    title->setFont(Theme::systemFont(13, QFont::DemiBold));
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_time = new RecordingDot(m_model, theme == PanelTheme::notch, 0, header);
    row->addWidget(m_time, 0, Qt::AlignVCenter);
    header->setFixedHeight(52);
    m_layout->addWidget(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.35); border: none;"));
    m_layout->addWidget(divider);
    connect(&m_model, &BrevioModel::changed, this, [this] { modelChanged(); });
    modelChanged();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (m_theme != PanelTheme::notch || m_liquidGlass) return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
  }

 private:
  void modelChanged() {
    const bool recording = m_model.mode() == BrevioModel::Mode::Recording;
    m_time->setVisible(recording);
    if (recording && !m_body) {
      m_body = new RecordingBody(m_model, m_liquidGlass, nullptr, this);
      m_layout->addWidget(m_body, 1);
    } else if (!recording && m_body) {
      m_body->hide();
      m_body->deleteLater();
      m_body = nullptr;
    }
  }

  BrevioModel& m_model;
  PanelTheme m_theme;
  bool m_liquidGlass;
  QVBoxLayout* m_layout;
  RecordingDot* m_time;
  RecordingBody* m_body = nullptr;
};

}  // namespace

ExpandedPanel::ExpandedPanel(BrevioModel& model, PanelTheme theme, bool liquidGlass, QWidget* parent)
    : QWidget(parent), m_model(model), m_theme(theme), m_liquidGlass(liquidGlass), m_mode(model.mode()) {
  m_content = new PanelColumn(model, theme, liquidGlass, this);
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
