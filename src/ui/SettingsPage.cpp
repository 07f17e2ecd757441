#include "ui/SettingsPage.h"

#include "platform/core/Clock.h"
#include "ui/SettingsContainers.h"
#include "ui/ThinScrollBar.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace brevio {

SettingsPage::SettingsPage(const QString& title, std::optional<QString> intro, bool fillsHeight, QWidget* parent)
    : QScrollArea(parent), m_title(title), m_fillsHeight(fillsHeight) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollWithThinBar(this);

  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(28, 28, 28, 24);
  layout->setSpacing(0);

  m_titleLabel = new QLabel(content);
  m_titleLabel->setTextFormat(Qt::PlainText);
  m_titleLabel->setText(title);
  m_titleLabel->setFont(Theme::systemFont(22, QFont::DemiBold));
  layout->addWidget(m_titleLabel);
  if (intro) {
    layout->addSpacing(6);
    m_introLabel = new QLabel(content);
    m_introLabel->setTextFormat(Qt::PlainText);
    m_introLabel->setText(*intro);
    m_introLabel->setFont(Theme::systemFont(13));
    m_introLabel->setWordWrap(true);
    QPalette palette = m_introLabel->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryLabel(this));
    m_introLabel->setPalette(palette);
    layout->addWidget(m_introLabel);
  }
  layout->addSpacing(24);
  m_sections = new SettingsSectionStack(content);
  layout->addWidget(m_sections);
  if (!fillsHeight) layout->addStretch(1);
  setWidget(content);
  viewport()->setAutoFillBackground(false);

  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { rememberedOffsets().insert(m_title, double(value)); });
}

SettingsPage::~SettingsPage() = default;

QHash<QString, double>& SettingsPage::rememberedOffsets() {
  static QHash<QString, double> offsets;
  return offsets;
}

QHash<QString, double>& SettingsPage::pendingOffsets() {
  static QHash<QString, double> offsets;
  return offsets;
}

void SettingsPage::addSection(QWidget* section) { m_sections->addSection(section); }

double SettingsPage::offset() const { return verticalScrollBar()->value(); }

int SettingsPage::sectionsMinimumHeight() const { return m_stackMinimum; }

void SettingsPage::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  // A pending offset is used at most once, by the first page with its title
  // that comes on screen after it was stored.
  const auto pending = pendingOffsets().find(m_title);
  if (pending == pendingOffsets().end()) return;
  m_restoreOffset = pending.value();
  pendingOffsets().erase(pending);
  m_restore = Clock::shared().schedule(Milliseconds(50), [this] {
    m_restore.reset();
    if (m_restoreOffset) restore(*std::exchange(m_restoreOffset, std::nullopt));
  });
}

void SettingsPage::hideEvent(QHideEvent* event) {
  // A wait cut short by the page going away still scrolls.
  if (m_restore) {
    m_restore.reset();
    if (m_restoreOffset) restore(*std::exchange(m_restoreOffset, std::nullopt));
  }
  QScrollArea::hideEvent(event);
}

void SettingsPage::restore(double offset) { verticalScrollBar()->setValue(int(std::lround(offset))); }

void SettingsPage::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // 52 pt are the page's own top and bottom padding, so a filled page is at
  // least as tall as the visible area.
  if (!m_fillsHeight) return;
  m_stackMinimum = std::max(0, viewport()->height() - 52);
  widget()->setMinimumHeight(m_stackMinimum + 52);
}

}  // namespace brevio
