// The Team tab's page once this computer belongs to a team: the header with
// the sync status, the people and their computers, the user's own
// computers, and the team's security state.
#include "settings/team/TeamSettingsForm.h"

#include "settings/SettingsWidgets.h"
#include "settings/team/TeamChip.h"
#include "settings/team/TeamPerson.h"
#include "settings/team/TeamSyncStatusLine.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"
#include "ui/SettingsPage.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace brevio {

namespace {

using BusyKind = TeamSettingsModel::Busy::Kind;
using Slot = TeamSettingsModel::Slot;
using Tone = SettingCaption::Tone;

constexpr qsizetype kComputersPerPerson = 2;

SettingCaption* warningCaption(const QString& text) {
  auto* caption = new SettingCaption(text, Tone::warning);
  caption->setWordWrap(true);
  return caption;
}

QWidget* padded(QWidget* content) {
  auto* row = new QWidget;
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->addWidget(content);
  return row;
}

// Controls side by side, 8 apart, at the end of a row.
QWidget* actionsBox(const QList<QWidget*>& controls) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addStretch();
  for (QWidget* control : controls) layout->addWidget(control, 0, Qt::AlignVCenter);
  return box;
}

SettingsControlRow* noteRow(std::optional<QString> title, std::optional<QString> description, Tone tone,
                            QWidget* trailing) {
  SettingsControlRow::Options options;
  options.title = std::move(title);
  options.description = std::move(description);
  options.descriptionTone = tone;
  return new SettingsControlRow(options, trailing);
}

}  // namespace

QWidget* TeamSettingsForm::buildJoined() {
  const TeamSettingsModel::Joined& joined = *m_model->stage().joined;
  auto* page = new SettingsPage(QStringLiteral("Team"),
                                QStringLiteral("Share selected notes with the team, end-to-end encrypted."));
  page->addSection(buildTeamHeader(joined));
  page->addSection(buildPeopleSection(joined));
  page->addSection(buildOwnComputersSection(joined));
  page->addSection(buildSecuritySection(joined));
  return page;
}

QWidget* TeamSettingsForm::buildTeamHeader(const TeamSettingsModel::Joined& joined) {
  auto* header = new SettingsSection();
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 8, 0, 8);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(4);
  auto* name = settingsText(joined.overview.name.value_or(QStringLiteral("Your team")), 16, false, nullptr, true);
  name->setObjectName(QStringLiteral("teamName"));
  lines->addWidget(name);
  const std::optional<TeamSyncSnapshot>& sync = m_model->sync();
  lines->addWidget(new StatusLine(teamSyncLine(sync, QDateTime::currentDateTime()), teamSyncTone(sync)));
  layout->addLayout(lines, 1);
  if (joined.isAdmin) {
    auto* invite = new SettingsPrimaryButton(QStringLiteral("Invite"), !m_model->busy(),
                                             [this] { openSheet(Sheet::Invite); });
    invite->setObjectName(QStringLiteral("teamInvite"));
    layout->addWidget(invite, 0, Qt::AlignVCenter);
  }
  header->addRow(row);
  if (sync && sync->outcome == TeamSyncSnapshot::Outcome::Failed) header->addRow(padded(warningCaption(sync->failedText)));
  if (const auto line = m_model->failureLine(Slot::General)) header->addRow(padded(warningCaption(*line)));
  return header;
}

QWidget* TeamSettingsForm::buildPeopleSection(const TeamSettingsModel::Joined& joined) {
  auto* section = new SettingsSection(QStringLiteral("People"));
  for (const TeamPerson& person : TeamPerson::people(joined.devices)) {
    QWidget* actions = nullptr;
    if (joined.isAdmin && !person.isViewer()) {
      QList<QWidget*> controls;
      if (const auto approvable = firstApprovableDevice(person.devices)) buildApproveButton(*approvable, controls);
      controls.append(buildPersonMenu(person));
      actions = actionsBox(controls);
    }
    auto* row = new SettingsListRow(std::nullopt, person.name, personSubtitle(person, joined.isAdmin),
                                    person.isViewer() ? new TeamChip(QStringLiteral("You")) : nullptr, actions);
    row->setObjectName(QStringLiteral("teamPerson-") + person.id);
    section->addRow(row);
  }
  const auto failure = m_model->failureLine(Slot::Members);
  if (joined.isAdmin || failure)
    section->addRow(noteRow(std::nullopt,
                            failure.value_or(QStringLiteral("Removing someone cuts all their computers off from new "
                                                            "notes.")),
                            failure ? Tone::warning : Tone::info, nullptr));
  return section;
}

void TeamSettingsForm::buildApproveButton(const TeamDevice& device, QList<QWidget*>& controls) {
  auto* approve = new SettingsSecondaryButton(QStringLiteral("Approve"), !m_model->busy(), false,
                                              [this, device] { run(m_model->approve(device)); });
  approve->setObjectName(QStringLiteral("teamApprove-") + device.deviceId);
  controls.append(approve);
}

QWidget* TeamSettingsForm::buildPersonMenu(const TeamPerson& person) {
  // The menu acts on the person's first computer: removing it removes the
  // whole member, and its history flag is the member's.
  const TeamDevice anchor = person.devices.constFirst();
  const bool idle = !m_model->busy();
  auto* menu = new QMenu;
  if (!approvedDevices(person.devices).isEmpty() && !anchor.historyUnlocked) {
    QAction* unlock = menu->addAction(QStringLiteral("Share older notes\u2026"));
    unlock->setEnabled(idle);
    connect(unlock, &QAction::triggered, this, [this, anchor] {
      m_unlockTarget = anchor;
      openSheet(Sheet::ConfirmUnlock);
    });
    menu->addSeparator();
  }
  QAction* remove = menu->addAction(QStringLiteral("Remove from team\u2026"));
  remove->setEnabled(idle);
  connect(remove, &QAction::triggered, this, [this, anchor] {
    m_removeTarget = anchor;
    openSheet(Sheet::ConfirmRemove);
  });
  auto* button = new SettingsEllipsisMenu(QStringLiteral("Actions for ") + person.name, 28, menu);
  menu->setParent(button, menu->windowFlags());
  button->setObjectName(QStringLiteral("teamPersonMenu-") + person.id);
  const auto& busy = m_model->busy();
  if (busy && busy->kind == BusyKind::Revoking && busy->deviceId == anchor.deviceId) {
    auto* dim = new QGraphicsOpacityEffect(button);
    dim->setOpacity(0.4);
    button->setGraphicsEffect(dim);
  }
  return button;
}

QWidget* TeamSettingsForm::buildOwnComputersSection(const TeamSettingsModel::Joined& joined) {
  auto* section = new SettingsSection(QStringLiteral("Your computers"));
  const bool idle = !m_model->busy();
  const QList<TeamDevice> own = ownComputers(joined.devices);
  for (const TeamDevice& device : own) {
    const std::optional<QString> subtitle = ownComputerSubtitle(device);
    QWidget* actions = nullptr;
    if (!device.isSelf) {
      QList<QWidget*> controls;
      if (approvableHere(device)) buildApproveButton(device, controls);
      auto* menu = new QMenu;
      QAction* remove = menu->addAction(QStringLiteral("Remove this computer\u2026"));
      remove->setEnabled(idle);
      connect(remove, &QAction::triggered, this, [this, device] {
        m_removeTarget = device;
        openSheet(Sheet::ConfirmRemove);
      });
      auto* button = new SettingsEllipsisMenu(QStringLiteral("Actions for ") + device.name, 28, menu);
      menu->setParent(button, menu->windowFlags());
      button->setObjectName(QStringLiteral("teamComputerMenu-") + device.deviceId);
      controls.append(button);
      actions = actionsBox(controls);
    }
    auto* row = new SettingsListRow(std::nullopt, device.name, subtitle,
                                    device.isSelf ? new TeamChip(QStringLiteral("This computer")) : nullptr, actions);
    row->setObjectName(QStringLiteral("teamDevice-") + device.deviceId);
    section->addRow(row);
  }
  const bool room = own.size() < kComputersPerPerson;
  const auto failure = m_model->failureLine(Slot::Invite);
  auto* another = new SettingsSecondaryButton(QStringLiteral("Add another computer\u2026"), idle && room, false,
                                              [this] { openSheet(Sheet::DeviceInvite); });
  another->setObjectName(QStringLiteral("teamAddComputer"));
  const QString limit = room ? QStringLiteral("Up to 2 computers per person.")
                             : QStringLiteral("Both of your computers are on the team. Remove one to add another.");
  // The button keeps its whole label: it is wider than a row's control column.
  auto* footer = new QWidget;
  footer->setObjectName(QStringLiteral("teamComputersFooter"));
  auto* layout = new QHBoxLayout(footer);
  layout->setContentsMargins(0, 10, 0, 10);
  layout->setSpacing(16);
  auto* caption = new SettingCaption(failure.value_or(limit), failure ? Tone::warning : Tone::info);
  caption->setWordWrap(true);
  layout->addWidget(caption, 1, Qt::AlignVCenter);
  layout->addWidget(another, 0, Qt::AlignVCenter);
  section->addRow(footer);
  return section;
}

QWidget* TeamSettingsForm::buildSecuritySection(const TeamSettingsModel::Joined& joined) {
  auto* section = new SettingsSection(QStringLiteral("Security"));
  const std::optional<QString> notice = m_model->recoveryKitNotice(joined);
  if (joined.isAdmin || notice) {
    std::optional<QString> description = notice;
    if (!notice && joined.isAdmin && !m_model->recoveryKitConfirmed()) description = QStringLiteral("Not saved yet.");
    auto* row = noteRow(QStringLiteral("Recovery Kit"), description, Tone::warning, recoveryKitAccessory(joined));
    row->setObjectName(QStringLiteral("teamKitRow"));
    section->addRow(row);
  }
  if (!joined.unpinnedDevices.isEmpty())
    section->addRow(noteRow(QStringLiteral("Unverified devices"),
                            QString::number(joined.unpinnedDevices.size()) +
                                QStringLiteral(" device(s) the server lists are not in this team's signed roster. They "
                                               "get no key until a member confirms them."),
                            Tone::warning, nullptr));
  if (joined.unrotatedLegacyNotes > 0)
    section->addRow(noteRow(QStringLiteral("Notes with older keys"),
                            QString::number(joined.unrotatedLegacyNotes) +
                                QStringLiteral(" shared notes still use older keys. Share them again to update their "
                                               "keys."),
                            Tone::warning, nullptr));
  if (!joined.isAdmin) {
    // Admins keep the team; a member may leave it.
    const bool leaving = m_model->busy() && m_model->busy()->kind == BusyKind::Leaving;
    auto* leave = new SettingsSecondaryButton(leaving ? QStringLiteral("Leaving\u2026") : QStringLiteral("Leave\u2026"),
                                              !m_model->busy(), false, [this] { openSheet(Sheet::ConfirmLeave); });
    leave->setObjectName(QStringLiteral("teamLeave"));
    const auto failure = m_model->failureLine(Slot::Leave);
    const auto teamName = joined.overview.name;
    SettingsControlRow::Options options;
    options.title = teamName && !teamName->isEmpty() ? QStringLiteral("Leave ") + *teamName
                                                     : QStringLiteral("Leave the team");
    options.description = failure;
    options.descriptionTone = failure ? Tone::warning : Tone::info;
    auto* row = new SettingsControlRow(options, leave);
    row->setObjectName(QStringLiteral("teamLeaveRow"));
    section->addRow(row);
  }
  return section;
}

QWidget* TeamSettingsForm::recoveryKitAccessory(const TeamSettingsModel::Joined& joined) {
  const TeamOverview& overview = joined.overview;
  if (overview.recoveryKitOutdated || overview.recoveryUsed || joined.recoveryWrapStale) {
    if (!joined.isAdmin) return nullptr;
    const auto& busy = m_model->busy();
    const bool creating = busy && busy->kind == BusyKind::RegeneratingKit;
    auto* renew = new SettingsSecondaryButton(creating ? QStringLiteral("Creating\u2026") : QStringLiteral("Create new"),
                                              !busy, false, [this] {
                                                auto regenerate = [](QPointer<TeamSettingsForm> form) -> QCoro::Task<void> {
                                                  const bool made = co_await form->m_model->regenerateKit();
                                                  if (form && made) form->openSheet(Sheet::Kit);
                                                };
                                                run(regenerate(this));
                                              });
    renew->setObjectName(QStringLiteral("teamNewKit"));
    return renew;
  }
  if (m_model->kit()) {
    auto* show = new SettingsSecondaryButton(QStringLiteral("Show"), true, false, [this] { openSheet(Sheet::Kit); });
    show->setObjectName(QStringLiteral("teamShowKit"));
    return show;
  }
  return settingsText(m_model->recoveryKitConfirmed() ? QStringLiteral("Saved when the team was created")
                                                      : QStringLiteral("Only shown once, at creation"),
                      12, true);
}

}  // namespace brevio
