#include "settings/SettingsView.h"

#include "settings/AgentsPage.h"
#include "settings/AppIconSettingsForm.h"
#include "settings/CopilotPage.h"
#include "settings/GeneralPage.h"
#include "settings/NotesPage.h"
#include "settings/SettingsHooks.h"
#include "settings/SettingsTabInfo.h"
#include "ui/SettingsPage.h"

#include <QHideEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace brevio {

namespace {

constexpr int kSectionTopGap = 12;

// A pane that another folder builds, inside a page with the tab's title.
QWidget* hostedPage(const QString& title, const std::function<QWidget*(QWidget*)>& make, QWidget* parent) {
  auto* page = new SettingsPage(title, std::nullopt, false, parent);
  if (make) page->addSection(make(page));
  return page;
}

}  // namespace

SettingsHooks& settingsHooks() {
  static SettingsHooks hooks;
  return hooks;
}

bool settingsTabOffered(SettingsTab tab) {
  const SettingsHooks& hooks = settingsHooks();
  switch (tab) {
    case SettingsTab::Dictation: return bool(hooks.makeDictationForm);
    case SettingsTab::Teams: return bool(hooks.makeTeamForm);
    case SettingsTab::Devices: return bool(hooks.makeDevicesForm);
    case SettingsTab::General:
    case SettingsTab::Notes:
    case SettingsTab::Copilot:
    case SettingsTab::Agents:
    case SettingsTab::AppIcon: break;
  }
  return true;
}

SettingsView::SettingsView(std::optional<SettingsTabBinding> external, QWidget* parent)
    : QWidget(parent), m_external(std::move(external)) {
  setObjectName(QStringLiteral("settingsView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  buildPane();
}

SettingsView::~SettingsView() { disappearing(); }

SettingsTab SettingsView::currentTab() const { return m_external ? m_external->get() : m_ownTab; }

void SettingsView::setCurrentTab(SettingsTab tab) {
  if (m_external) {
    m_external->set(tab);
    return;
  }
  m_ownTab = tab;
  buildPane();
}

void SettingsView::buildPane() {
  const SettingsTab tab = currentTab();
  if (m_builtTab == tab && m_pane) return;
  if (m_pane) {
    disappearing();
    m_pane->hide();
    m_pane->deleteLater();
  }
  m_builtTab = tab;
  const SettingsHooks& hooks = settingsHooks();
  QWidget* pane = nullptr;
  switch (tab) {
    case SettingsTab::General: pane = new GeneralPage(this); break;
    case SettingsTab::Notes: pane = new NotesPage(this); break;
    case SettingsTab::Copilot: pane = new CopilotPage(this); break;
    case SettingsTab::Agents: pane = new AgentsPage(this); break;
    case SettingsTab::AppIcon: pane = new AppIconSettingsForm(this); break;
    case SettingsTab::Dictation: pane = hostedPage(settingsTabTitle(tab), hooks.makeDictationForm, this); break;
    case SettingsTab::Teams:
      pane = hooks.makeTeamForm ? hooks.makeTeamForm(this) : hostedPage(settingsTabTitle(tab), {}, this);
      break;
    case SettingsTab::Devices:
      pane = hooks.makeDevicesForm ? hooks.makeDevicesForm(this) : hostedPage(settingsTabTitle(tab), {}, this);
      break;
  }
  // The pages lie on the card's own glass: nothing of theirs paints over it.
  QList<QScrollArea*> scrolls = pane->findChildren<QScrollArea*>();
  scrolls << qobject_cast<QScrollArea*>(pane);
  for (QScrollArea* scroll : scrolls) {
    if (!scroll) continue;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    if (scroll->widget()) scroll->widget()->setAutoFillBackground(false);
  }
  m_pane = pane;
  layout()->addWidget(pane);
  if (isVisible()) revealPendingSection();
}

void SettingsView::revealPendingSection() {
  std::optional<QString>& pending = pendingSettingsSection();
  auto* page = qobject_cast<QScrollArea*>(m_pane.data());
  QWidget* section = pending && page ? page->findChild<QWidget*>(*pending) : nullptr;
  if (!section) return;
  pending.reset();
  QPointer<QScrollArea> scroll(page);
  QPointer<QWidget> target(section);
  // After the page's own offset restore, so the section ends on top.
  QTimer::singleShot(std::chrono::milliseconds(120), page, [scroll, target] {
    if (!scroll || !target || !scroll->widget()) return;
    scroll->verticalScrollBar()->setValue(target->mapTo(scroll->widget(), QPoint(0, 0)).y() - kSectionTopGap);
  });
}

void SettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_appeared) return;
  m_appeared = true;
  std::optional<SettingsTab>& pending = pendingSettingsTab();
  if (pending) {
    const SettingsTab tab = *pending;
    pending.reset();
    setCurrentTab(tab);
  }
  revealPendingSection();
}

void SettingsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) disappearing();
}

void SettingsView::disappearing() {
  if (auto* copilot = qobject_cast<CopilotPage*>(m_pane.data())) copilot->disappearing();
}

}  // namespace brevio
