#include "ui/SettingsContainers.h"

#include "ui/Glass.h"
#include "ui/HoverEffect.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace brevio {

namespace {

void setTextColor(QLabel* label, const QColor& color) {
  if (label->palette().color(QPalette::WindowText) == color) return;
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace

SettingCaption::SettingCaption(const QString& text, Tone tone, bool centred, QWidget* parent)
    : FittingLabel(text, Fit::wrap, parent), m_tone(tone), m_centred(centred) {
  setFont(Theme::system11());
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setCentred(centred);
}

void SettingCaption::setTone(Tone tone) {
  m_tone = tone;
  update();
}

void SettingCaption::setCentred(bool centred) {
  m_centred = centred;
  setAlignment(centred ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
}

QColor SettingCaption::textColor() const {
  if (m_tone == Tone::info) return Theme::secondaryLabel(this);
  return Theme::isDark(this) ? QColor::fromRgbF(1.0f, 0.624f, 0.039f) : QColor::fromRgbF(0.639f, 0.29f, 0.0f);
}

void SettingCaption::paintEvent(QPaintEvent* event) {
  setTextColor(this, textColor());
  FittingLabel::paintEvent(event);
}

SettingsHairline::SettingsHairline(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsHairline::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRectF(0, 0, width(), 0.5), Theme::ink12().resolve(this));
}

SettingsCard::SettingsCard(QWidget* content, QWidget* parent) : QWidget(parent) {
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  if (content) setContent(content);
}

void SettingsCard::setContent(QWidget* content) {
  while (QLayoutItem* item = m_layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  m_layout->addWidget(content);
}

void SettingsCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  painter.fillPath(roundedPath(bounds, 8), Theme::ink04().resolve(this));
  paintHairline(painter, roundedPath(bounds.adjusted(0.25, 0.25, -0.25, -0.25), 7.75), Theme::ink12().resolve(this));
}

SettingsRows::SettingsRows(QWidget* parent) : QWidget(parent) {
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
}

void SettingsRows::addRow(QWidget* row) {
  QWidget* line = nullptr;
  if (m_rowCount > 0) {
    line = new QWidget(this);
    auto* lineLayout = new QVBoxLayout(line);
    lineLayout->setContentsMargins(12, 0, 12, 0);
    lineLayout->addWidget(new SettingsHairline(line));
    m_layout->addWidget(line);
  }
  auto* holder = new QWidget(this);
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(12, 0, 12, 0);
  holderLayout->addWidget(row);
  m_layout->addWidget(holder);
  m_entries.append(Entry{row, line});
  row->installEventFilter(this);
  ++m_rowCount;
  showHairlinesBetweenShownRows();
}

bool SettingsRows::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) && watched->isWidgetType())
    showHairlinesBetweenShownRows();
  return QWidget::eventFilter(watched, event);
}

void SettingsRows::showHairlinesBetweenShownRows() {
  // A hidden row takes its line with it: two lines never meet, and none
  // tops the first row shown.
  bool shownAbove = false;
  for (const Entry& entry : std::as_const(m_entries)) {
    const bool shown = !entry.row->isHidden();
    if (entry.line) entry.line->setVisible(shown && shownAbove);
    shownAbove = shownAbove || shown;
  }
}

int SettingsRows::hairlineCount() const { return int(findChildren<SettingsHairline*>().size()); }

SettingsSection::SettingsSection(std::optional<QString> title, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (title) {
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(*title);
    m_title->setFont(Theme::systemFont(14, QFont::DemiBold));
    m_title->setFixedHeight(20);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_title);
    layout->addSpacing(6);
  }
  m_rows = new SettingsRows;
  m_card = new SettingsCard(m_rows, this);
  layout->addWidget(m_card);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SettingsSection::addRow(QWidget* row) { m_rows->addRow(row); }

SettingsSectionStack::SettingsSectionStack(QWidget* parent) : QWidget(parent) {
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(24);
}

void SettingsSectionStack::addSection(QWidget* section) { m_layout->addWidget(section); }
void SettingsSectionStack::addStretch() { m_layout->addStretch(1); }

}  // namespace brevio
