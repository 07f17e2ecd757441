#include "screen/ScreenContextSettingsRows.h"

#include "screen/ScreenRecordingPermission.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"

#include <QEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace brevio {

ScreenContextSettingsRows::ScreenContextSettingsRows(std::function<void()> keepDaysChanged, QWidget* parent)
    : QWidget(parent),
      m_keepDaysChanged(std::move(keepDaysChanged)),
      m_enabled(ScreenRecordingPermission::isEnabled()),
      m_granted(ScreenRecordingPermission::isGranted()),
      m_keepDays(ScreenRecordingPermission::keepDays()) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_include = new SettingsToggleRow(QStringLiteral("Include screen"), QString(), SettingCaption::Tone::info, m_enabled,
                                    true, nullptr, this);
  m_include->setObjectName(QStringLiteral("includeScreen"));
  connect(m_include, &SettingsToggleRow::toggled, this, [this](bool on) { toggleChanged(on); });
  layout->addWidget(m_include);
  // The rows that come with the switch are separated like the section's own.
  m_keepLine = new SettingsHairline(this);
  layout->addWidget(m_keepLine);

  m_keepMenu = new SettingsMenuLabel(keepDaysLabel(m_keepDays), this);
  m_keepMenu->setObjectName(QStringLiteral("keepScreenshotsMenu"));
  auto* menu = new QMenu(m_keepMenu);
  for (const int days : {7, 30, 90, 0}) menu->addAction(keepDaysLabel(days), this, [this, days] { setKeepDays(days); });
  m_keepMenu->setMenu(menu);
  m_keep = new SettingsControlRow({QStringLiteral("Keep screenshots"), QStringLiteral("Revisit what was on screen."),
                                   SettingCaption::Tone::info, std::nullopt, false},
                                  m_keepMenu, this);
  m_keep->setObjectName(QStringLiteral("keepScreenshots"));
  layout->addWidget(m_keep);
  m_describeLine = new SettingsHairline(this);
  layout->addWidget(m_describeLine);

  // Descriptions send what was read on screen to a cloud model: never
  // without the user's own yes.
  m_describe = new SettingsToggleRow(QStringLiteral("Describe screenshots"),
                                     QStringLiteral("Sends the text read on screen to Anthropic when it writes your notes."),
                                     SettingCaption::Tone::info, ScreenRecordingPermission::descriptionsAllowed(), true,
                                     nullptr, this);
  m_describe->setObjectName(QStringLiteral("describeScreenshots"));
  connect(m_describe, &SettingsToggleRow::toggled, this,
          [](bool on) { ScreenRecordingPermission::setDescriptionsAllowed(on); });
  layout->addWidget(m_describe);
  refresh();
}

QString ScreenContextSettingsRows::keepDaysLabel(int days) {
  return days == 0 ? QStringLiteral("Forever") : QStringLiteral("%1 days").arg(days);
}

void ScreenContextSettingsRows::toggleChanged(bool on) {
  m_enabled = on;
  ScreenRecordingPermission::setEnabled(on);
  m_granted = ScreenRecordingPermission::isGranted();
  refresh();
}

void ScreenContextSettingsRows::setKeepDays(int days) {
  if (days == m_keepDays) return;
  m_keepDays = days;
  ScreenRecordingPermission::setKeepDays(days);
  m_keepMenu->setValue(keepDaysLabel(days));
  if (m_keepDaysChanged) m_keepDaysChanged();
}

bool ScreenContextSettingsRows::event(QEvent* event) {
  // Coming back to the settings reads the display's reachability again.
  if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
    const bool granted = ScreenRecordingPermission::isGranted();
    if (granted != m_granted) {
      m_granted = granted;
      refresh();
    }
  }
  return QWidget::event(event);
}

void ScreenContextSettingsRows::refresh() {
  const bool blocked = m_enabled && !m_granted;
  // Linux asks no permission: what can keep capture from working is a
  // session without an X display (a Wayland session, a remote shell).
  m_include->caption()->setText(blocked ? QStringLiteral("Needs screen access to start.")
                                        : QStringLiteral("Let agents follow what's on screen."));
  m_include->caption()->setTone(blocked ? SettingCaption::Tone::warning : SettingCaption::Tone::info);
  m_include->caption()->setVisible(true);
  const QList<QWidget*> shownWhileOn{m_keepLine, m_keep, m_describeLine, m_describe};
  for (QWidget* row : shownWhileOn) row->setVisible(m_enabled);
}

}  // namespace brevio
