#include "library/sidebar/LibrarySidebarControls.h"

#include "library/sidebar/WindowRecordPill.h"
#include "library/window/LibraryState.h"
#include "panel/BrevioModel.h"
#include "ui/RoundIconButton.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QRegion>

namespace brevio {

LibrarySidebarControls::LibrarySidebarControls(LibraryState& state, BrevioModel* model, QWidget* parent)
    : QWidget(parent), m_state(state) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 12, 20);
  row->setSpacing(8);
  RoundIconButtonOptions options;
  options.size = 38;
  options.hairline = true;
  options.glass = true;
  options.motionOnHover = true;
  m_settings = new RoundIconButton(
      options, QStringLiteral("Settings"), [this] { toggleSettings(); },
      iconLabel(AppIcon::gear, 16,
                [this] { return m_state.showingSettings() ? Theme::primaryLabel(this) : Theme::secondaryLabel(this); }),
      this);
  m_settings->setAccessibleName(QStringLiteral("Settings"));
  row->addWidget(m_settings, 0, Qt::AlignBottom);
  row->addStretch();
  if (model) {
    QPointer<BrevioModel> target(model);
    m_record = new WindowRecordPill(*model, [target] {
      if (target)
        if (const auto& toggle = target->onToggleRecording()) toggle();
    }, this);
    row->addWidget(m_record, 0, Qt::AlignBottom);
  }
  connect(&m_state, &LibraryState::changed, this, [this](LibraryState::Field field) {
    if (field == LibraryState::Field::showingSettings) refresh();
  });
  m_settings->installEventFilter(this);
  if (m_record) m_record->installEventFilter(this);
  refresh();
}

bool LibrarySidebarControls::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
      event->type() == QEvent::Hide)
    updateMask();
  return QWidget::eventFilter(watched, event);
}

void LibrarySidebarControls::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateMask();
}

void LibrarySidebarControls::updateMask() {
  QRegion controls;
  for (QWidget* control : {static_cast<QWidget*>(m_settings), static_cast<QWidget*>(m_record)})
    if (control && !control->isHidden()) controls += control->geometry();
  setMask(controls);
}

void LibrarySidebarControls::toggleSettings() { m_state.setShowingSettings(!m_state.showingSettings()); }

void LibrarySidebarControls::refresh() {
  RoundIconButtonOptions options = m_settings->options();
  if (m_state.showingSettings())
    options.fill = Theme::ink09();
  else
    options.fill.reset();
  m_settings->setOptions(options);
  m_settings->update();
}

}  // namespace brevio
