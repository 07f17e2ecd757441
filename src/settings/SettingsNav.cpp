#include "settings/SettingsNav.h"

#include "platform/core/FeatureSwitch.h"
#include "settings/FeedbackSheet.h"
#include "settings/SettingsSheet.h"
#include "settings/SettingsTabInfo.h"
#include "settings/SettingsView.h"
#include "ui/HoverSurface.h"
#include "ui/Icon.h"
#include "ui/SlidingHoverList.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace brevio {

namespace {

constexpr int kNavWidth = 168;

QColor rowTextColour(const QWidget* widget, bool selected) {
  return selected ? Theme::primaryLabel(widget) : Theme::secondaryLabel(widget);
}

// The "Send feedback" row at the foot of the sidebar.
class FeedbackRow : public QAbstractButton {
 public:
  explicit FeedbackRow(QWidget* parent) : QAbstractButton(parent) {
    setText(QStringLiteral("Send feedback"));
    setAccessibleName(QStringLiteral("Send feedback"));
    setObjectName(QStringLiteral("sendFeedbackRow"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }
  QSize sizeHint() const override { return {144, 34}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      QPainterPath shape;
      shape.addRoundedRect(QRectF(rect()), 8, 8);
      painter.fillPath(shape, Theme::ink07().resolve(this));
    }
    paintIcon(painter, QRectF(8, (height() - 16) / 2.0, 16, 16), AppIcon::chatCircleText, Theme::secondaryLabel(this),
              true);
    painter.setFont(Theme::system13());
    painter.setPen(Theme::secondaryLabel(this));
    painter.drawText(QRectF(36, 0, width() - 44, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }
};

}  // namespace

// ---- SettingsNavIcon -----------------------------------------------------------

SettingsNavIcon::SettingsNavIcon(SettingsTab tab, bool selected, QWidget* parent)
    : QWidget(parent), m_tab(tab), m_selected(selected) {
  setFixedSize(20, 20);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_icon = new Icon(settingsTabGlyph(tab, selected), 16,
                    [this](const QWidget* w) { return rowTextColour(w, m_selected); }, IconWeight::bold,
                    IconMotionVariant::nav, true, this);
  layout->addWidget(m_icon);
}

AppIcon SettingsNavIcon::shownGlyph() const { return m_icon->icon(); }

void SettingsNavIcon::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_settled = true;
}

void SettingsNavIcon::setSelected(bool selected) {
  if (m_selected == selected) return;
  m_selected = selected;
  m_icon->setIcon(settingsTabGlyph(m_tab, selected));
  if (selected && m_settled && featureSwitch(FeatureSwitch::IconMotion, true)) m_icon->setMotionTrigger(++m_plays);
  else if (selected && m_settled) ++m_plays;
  update();
}

// ---- SettingsNavRow ----------------------------------------------------------------

SettingsNavRow::SettingsNavRow(SettingsTab tab, bool selected, QWidget* parent)
    : QAbstractButton(parent), m_tab(tab), m_selected(selected) {
  setText(settingsTabTitle(tab));
  setAccessibleName(settingsTabTitle(tab));
  setObjectName(QStringLiteral("settingsTab_") + settingsTabTitle(tab));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  m_icon = new SettingsNavIcon(tab, selected, this);
  m_icon->move(8, 7);
}

void SettingsNavRow::setSelected(bool selected) {
  if (m_selected == selected) return;
  m_selected = selected;
  m_icon->setSelected(selected);
  update();
}

void SettingsNavRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (m_selected) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, Theme::ink09().resolve(this));
  }
  QFont font = Theme::system13();
  font.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
  painter.setFont(font);
  painter.setPen(rowTextColour(this, m_selected));
  const QRectF textRect(36, 0, width() - 44, height());
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textRect.width())));
}

// ---- SettingsNav -------------------------------------------------------------------

SettingsNav::SettingsNav(SettingsTabBinding selection, QWidget* parent)
    : QWidget(parent), m_selection(std::move(selection)) {
  setObjectName(QStringLiteral("settingsNav"));
  setAccessibleName(QStringLiteral("Settings sections"));
  setFixedWidth(kNavWidth);
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 16, 12, 16);
  column->setSpacing(4);
  auto* list = new SlidingHoverList(8, this);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);
  const SettingsTab current = m_selection.get();
  for (SettingsTab tab : kAllSettingsTabs) {
    auto* row = new SettingsNavRow(tab, tab == current, list);
    row->setVisible(settingsTabOffered(tab));
    list->markRow(row, int(tab), tab == current);
    rows->addWidget(row);
    m_rows[tab] = row;
    connect(row, &QAbstractButton::clicked, this, [this, tab] {
      setFocus();
      m_selection.set(tab);
    });
  }
  column->addWidget(list);
  column->addStretch(1);
  m_feedback = new FeedbackRow(this);
  connect(m_feedback, &QAbstractButton::clicked, this, &SettingsNav::openFeedback);
  column->addWidget(m_feedback);
  if (m_selection.observe) m_selection.observe(this, [this] { refresh(); });
}

SettingsNav::~SettingsNav() { closeFeedback(); }

void SettingsNav::refresh() {
  const SettingsTab current = m_selection.get();
  for (auto& [tab, row] : m_rows) {
    row->setSelected(tab == current);
    if (auto* list = qobject_cast<SlidingHoverList*>(row->parentWidget())) list->setRowSuppressed(row, tab == current);
  }
}

void SettingsNav::openFeedback() {
  if (m_sheet) return;
  auto* form = new FeedbackForm(feedbackSurface(m_selection.get()));
  auto* sheet = new FeedbackSheet(form, [this] { closeFeedback(); });
  m_sheet = new SettingsSheet(this, sheet, FeedbackSheet::kSize, [this] { closeFeedback(); });
  sheet->messageEditor()->setFocus();
}

void SettingsNav::closeFeedback() {
  if (m_sheet) m_sheet->closeSheet();
  m_sheet = nullptr;
}

void SettingsNav::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::ink04().resolve(this));
  painter.fillRect(QRectF(width() - 0.5, 0, 0.5, height()), Theme::ink12().resolve(this));
}

void SettingsNav::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    const int step = event->key() == Qt::Key_Up ? -1 : 1;
    SettingsTab moved = m_selection.get();
    for (SettingsTab next = settingsTabMoved(moved, step); next != moved; next = settingsTabMoved(next, step)) {
      if (settingsTabOffered(next)) {
        moved = next;
        break;
      }
      if (settingsTabMoved(next, step) == next) break;
    }
    if (moved != m_selection.get()) m_selection.set(moved);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace brevio
