#include "settings/team/TeamSettingsForm.h"

#include "platform/core/NotificationCenter.h"
#include "settings/SettingsWidgets.h"
#include "library/logo/LogoMark.h"
#include "settings/team/RecoveryKitPdf.h"
#include "settings/team/TeamOptionRow.h"
#include "settings/team/TeamSyncStatusLine.h"
#include "team/TeamInviteLink.h"
#include "ui/Icon.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsFields.h"
#include "ui/SettingsPage.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

namespace brevio {

namespace {

using Kind = TeamSettingsModel::Stage::Kind;
using Slot = TeamSettingsModel::Slot;
using BusyKind = TeamSettingsModel::Busy::Kind;

constexpr int kPollMilliseconds = 5000;

QLabel* title(const QString& text, QWidget* parent = nullptr) {
  QLabel* label = settingsText(text, 20, false, parent, true);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QLabel* body(const QString& text, bool centred = true, QWidget* parent = nullptr) {
  QLabel* label = settingsText(text, 13, true, parent);
  if (centred) label->setAlignment(Qt::AlignCenter);
  return label;
}

SettingCaption* warning(const QString& text) {
  auto* caption = new SettingCaption(text, SettingCaption::Tone::warning, true);
  caption->setWordWrap(true);
  return caption;
}

// The screens that sit in the middle of the tab.
QWidget* centredCard(const QList<QWidget*>& items) {
  auto* outer = new QWidget;
  auto* outerLayout = new QVBoxLayout(outer);
  outerLayout->setContentsMargins(28, 28, 28, 28);
  outerLayout->addStretch();
  auto* card = new QWidget;
  card->setFixedWidth(360);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  // Texts take the card's width so they wrap to their full height; buttons
  // keep their own size.
  for (QWidget* item : items)
    if (item) layout->addWidget(item, 0, qobject_cast<QLabel*>(item) ? Qt::Alignment() : Qt::AlignHCenter);
  outerLayout->addWidget(card, 0, Qt::AlignHCenter);
  outerLayout->addStretch();
  return outer;
}

QString busyKey(const std::optional<TeamSettingsModel::Busy>& busy) {
  return busy ? QString::number(int(busy->kind)) + busy->deviceId : QString();
}

}  // namespace

TeamSettingsForm::TeamSettingsForm(std::shared_ptr<TeamSettingsBackend> backend, QWidget* parent)
    : QWidget(parent), m_model(new TeamSettingsModel(std::move(backend), this)), m_layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("teamSettingsForm"));
  m_layout->setContentsMargins(0, 0, 0, 0);
  connect(m_model, &TeamSettingsModel::changed, this, &TeamSettingsForm::scheduleRebuild);
  NotificationCenter::shared().observe(QLatin1String(kTeamInviteLinkOpenedNotification), this,
                                       [this](const QVariant&) { takePendingInviteLink(); });
  NotificationCenter::shared().observe(QStringLiteral("teamSyncRunFinished"), this,
                                       [this](const QVariant&) { run(m_model->refreshQuietly()); });
  m_poll = new QTimer(this);
  m_poll->setInterval(kPollMilliseconds);
  connect(m_poll, &QTimer::timeout, this, [this] {
    if (!m_model->busy()) run(m_model->refreshQuietly());
  });
  rebuild();
}

TeamSettingsForm::~TeamSettingsForm() = default;

void TeamSettingsForm::run(QCoro::Task<void> task) { QCoro::connect(std::move(task), this, [] {}); }

void TeamSettingsForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  auto loadThenTakeLink = [](QPointer<TeamSettingsForm> form) -> QCoro::Task<void> {
    co_await form->m_model->load();
    if (!form) co_return;
    form->m_loadedOnce = true;
    form->takePendingInviteLink();
  };
  run(loadThenTakeLink(this));
}

void TeamSettingsForm::takePendingInviteLink() {
  if (!m_loadedOnce) return;
  QString& pending = pendingTeamInviteLink();
  if (pending.isEmpty()) return;
  m_model->setInviteField(pending);
  pending.clear();
  openSheet(Sheet::Join);
  run(m_model->previewInvite());
}

void TeamSettingsForm::openSheet(Sheet sheet) {
  m_sheet = sheet;
  m_copied = false;
  m_kitChecked = false;
  scheduleRebuild();
}

void TeamSettingsForm::scheduleRebuild() {
  if (m_rebuildQueued) return;
  m_rebuildQueued = true;
  QTimer::singleShot(0, this, [this] {
    m_rebuildQueued = false;
    if (screenKey() != m_builtKey) rebuild();
    updateJoinSheet();
  });
}

// What the screens show, leaving out what the person types: a field that
// is being typed into is never rebuilt under their fingers.
QString TeamSettingsForm::screenKey() const {
  const auto& stage = m_model->stage();
  QStringList key{QString::number(int(stage.kind)), QString::number(stage.ownComputer),
                  busyKey(m_model->busy()),
                  m_model->failure() ? QString::number(int(m_model->failure()->slot)) + m_model->failure()->line : QString(),
                  m_model->createStep() ? QString::number(int(*m_model->createStep())) : QStringLiteral("-"),
                  m_model->pendingTeamName().value_or(QString()),
                  m_model->invite() ? m_model->invite()->token : QString(),
                  m_model->deviceInvite() ? m_model->deviceInvite()->token : QString(),
                  m_model->kit() ? m_model->kit()->key : QString(), QString::number(int(m_sheet)),
                  QString::number(m_kitChecked), QString::number(m_copied),
                  m_removeTarget ? m_removeTarget->deviceId : QString(),
                  m_unlockTarget ? m_unlockTarget->deviceId : QString()};
  if (stage.joined) {
    const TeamSettingsModel::Joined& joined = *stage.joined;
    const TeamOverview& overview = joined.overview;
    key.append(overview.name.value_or(QString()));
    key.append(QStringLiteral("%1%2%3%4%5 %6 %7")
                   .arg(joined.isAdmin)
                   .arg(overview.recoveryUsed)
                   .arg(overview.recoveryKitOutdated)
                   .arg(joined.recoveryWrapStale)
                   .arg(m_model->recoveryKitConfirmed())
                   .arg(joined.unpinnedDevices.size())
                   .arg(joined.unrotatedLegacyNotes));
    for (const TeamDevice& device : joined.devices)
      key.append(device.deviceId + device.memberOf + device.name + device.memberName.value_or(QString()) +
                 QString::number(device.pending) + QString::number(device.linkVerified) +
                 QString::number(device.historyUnlocked) + QString::number(device.isAdmin));
    // The status line reads the time: a later build may say something newer.
    const auto& sync = m_model->sync();
    key.append(teamSyncLine(sync, QDateTime::currentDateTime()) + QString::number(int(teamSyncTone(sync))) +
               (sync ? sync->failedText : QString()));
  }
  return key.join(QLatin1Char('|'));
}

void TeamSettingsForm::rebuild() {
  m_builtKey = screenKey();
  retireWidget(m_screen);
  m_screen = buildScreen();
  m_layout->addWidget(m_screen);
  retireWidget(m_overlay);
  m_overlay = buildOverlay();
  coverPane(this, m_overlay);
  if (m_model->stage().kind == Kind::PendingSelf)
    m_poll->start();
  else
    m_poll->stop();
}

void TeamSettingsForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_overlay) m_overlay->setGeometry(rect());
}

QWidget* TeamSettingsForm::buildScreen() {
  switch (m_model->stage().kind) {
    case Kind::Loading: return buildChecking();
    case Kind::NoTeam: return buildNoTeam();
    case Kind::PendingSelf: return buildWaiting();
    case Kind::Joined: return buildJoined();
    case Kind::Revoked:
    case Kind::StalePersonal: return buildRevoked();
  }
  return buildChecking();
}

QWidget* TeamSettingsForm::buildChecking() {
  if (const auto line = m_model->failureLine(Slot::General)) {
    auto* retry = new SettingsSecondaryButton(QStringLiteral("Try again"), true, false,
                                              [this] { run(m_model->reload()); });
    return centredCard({title(QStringLiteral("Couldn't reach the team")), warning(*line), retry});
  }
  return centredCard({body(QStringLiteral("Checking this computer's team…"))});
}

QWidget* TeamSettingsForm::buildNoTeam() {
  auto* screen = new QWidget;
  auto* column = new QVBoxLayout(screen);
  column->setContentsMargins(28, 28, 28, 28);
  column->setSpacing(0);
  column->addStretch();
  auto* glyph = new Icon(AppIcon::users, 28, [](const QWidget* widget) { return Theme::secondaryLabel(widget); });
  column->addWidget(glyph, 0, Qt::AlignHCenter);
  column->addSpacing(2 + 8);
  QLabel* heading = settingsText(QStringLiteral("Team sync"), 16, false, nullptr, true);
  heading->setAlignment(Qt::AlignCenter);
  column->addWidget(heading, 0, Qt::AlignHCenter);
  column->addSpacing(8);
  QLabel* intro = body(QStringLiteral("Share selected notes with the team, end-to-end encrypted. You approve every new "
                                      "person."));
  intro->setFixedWidth(364);
  column->addWidget(intro, 0, Qt::AlignHCenter);
  column->addSpacing(24);
  // The two ways in are options of equal weight.
  auto* create = new TeamOptionRow(AppIcon::users, QStringLiteral("Create a team"),
                                   QStringLiteral("Start a team and invite the people you work with."), [this] {
                                     m_model->clearFailure();
                                     m_model->setCreateStep(TeamSettingsModel::CreateStep::Name);
                                   });
  create->setObjectName(QStringLiteral("teamCreate"));
  auto* join = new TeamOptionRow(AppIcon::key, QStringLiteral("Join a team"),
                                 QStringLiteral("Click the invite link you were sent."), [this] { openSheet(Sheet::Join); });
  join->setObjectName(QStringLiteral("teamJoin"));
  for (TeamOptionRow* option : {create, join}) {
    option->setFixedWidth(480);
    option->setFixedHeight(option->heightForWidth(480));
  }
  column->addWidget(create, 0, Qt::AlignHCenter);
  column->addSpacing(10);
  column->addWidget(join, 0, Qt::AlignHCenter);
  std::optional<QString> line = m_model->failureLine(Slot::General);
  if (!line && !m_model->createStep()) line = m_model->failureLine(Slot::Create);
  if (line) {
    column->addSpacing(14);
    SettingCaption* caption = warning(*line);
    caption->setMaximumWidth(360);
    column->addWidget(caption, 0, Qt::AlignHCenter);
  }
  column->addStretch();
  return screen;
}

QWidget* TeamSettingsForm::buildWaiting() {
  const bool ownComputer = m_model->stage().ownComputer;
  const bool leaving = m_model->busy() && m_model->busy()->kind == BusyKind::Leaving;
  auto* cancel = new SettingsSecondaryButton(leaving ? QStringLiteral("Cancelling…") : QStringLiteral("Cancel request"),
                                             !m_model->busy(), false, [this] { run(m_model->leaveTeam()); });
  cancel->setObjectName(QStringLiteral("teamCancelRequest"));
  const auto name = m_model->pendingTeamName();
  auto line = m_model->failureLine(Slot::Leave);
  if (!line) line = m_model->failureLine(Slot::General);
  auto* mark = new LogoMark(1, 0, [](const QWidget* widget) { return Theme::secondaryLabel(widget); });
  mark->setFixedSize(28, 28);
  return centredCard(
      {mark, name && !name->isEmpty() ? settingsText(QStringLiteral("Joining ") + *name, 12, true) : nullptr,
       title(ownComputer ? QStringLiteral("Waiting for your other computer") : QStringLiteral("Waiting for approval")),
       body(ownComputer ? QStringLiteral("Your computer that sent the link lets this one in on its own once it's "
                                         "online, usually within a minute.")
                        : QStringLiteral("The team's admin lets this computer in with one click. Until then, it can't "
                                         "read shared notes.")),
       cancel, line ? warning(*line) : nullptr});
}

QWidget* TeamSettingsForm::buildRevoked() {
  const bool stale = m_model->stage().kind == Kind::StalePersonal;
  const bool leaving = m_model->busy() && m_model->busy()->kind == BusyKind::Leaving;
  const QString action = stale ? QStringLiteral("Remove") : QStringLiteral("Remove team from this computer");
  auto* remove = new SettingsSecondaryButton(leaving ? QStringLiteral("Removing…") : action, !m_model->busy(), false,
                                             [this, stale] {
                                               run(stale ? m_model->clearTeamFromThisMac() : m_model->leaveTeam());
                                             });
  auto line = m_model->failureLine(Slot::Leave);
  if (!line) line = m_model->failureLine(Slot::General);
  return centredCard(
      {title(stale ? QStringLiteral("This computer still holds phone sync data from an earlier version")
                   : QStringLiteral("This computer no longer has access")),
       body(stale ? QStringLiteral("Remove it to join a team.") : QStringLiteral("Ask your team's admin for a new invite.")),
       remove, line ? warning(*line) : nullptr});
}

QWidget* TeamSettingsForm::buildOverlay() {
  QWidget* card = nullptr;
  if (m_model->createStep())
    card = buildCreateCard();
  else if (m_sheet == Sheet::Join)
    card = buildJoinSheet();
  else if (m_sheet == Sheet::Invite || m_sheet == Sheet::DeviceInvite)
    card = buildInviteSheet(m_sheet == Sheet::DeviceInvite);
  else if (m_sheet == Sheet::Kit && m_model->kit())
    card = buildKitCard(*m_model->kit(), [this] {
      m_model->confirmRecoveryKit();
      openSheet(Sheet::None);
    });
  else if (m_sheet == Sheet::ConfirmLeave)
    card = buildConfirm(QStringLiteral("Leave the team?"),
                        QStringLiteral("You lose access to the team's notes on all your computers. Notes you shared "
                                       "stay with the team."),
                        QStringLiteral("Leave team"), [this] {
                          openSheet(Sheet::None);
                          run(m_model->leaveTeam());
                        });
  else if (m_sheet == Sheet::ConfirmRemove && m_removeTarget) {
    const TeamDevice target = *m_removeTarget;
    const bool person = m_model->isOtherMember(target);
    const QString name = m_model->displayName(target);
    card = buildConfirm(QStringLiteral("Remove ") + name + QStringLiteral("?"),
                        name + (person ? QStringLiteral(" will lose access to notes shared from now on, on all their "
                                                        "computers. Notes already on their computers stay there.")
                                       : QStringLiteral(" will lose access to notes shared from now on. Notes already "
                                                        "on it stay there.")),
                        QStringLiteral("Remove"), [this, target] {
                          m_removeTarget.reset();
                          openSheet(Sheet::None);
                          run(m_model->remove(target));
                        });
  }
  else if (m_sheet == Sheet::ConfirmUnlock && m_unlockTarget) {
    const TeamDevice target = *m_unlockTarget;
    const QString name = m_model->displayName(target);
    card = buildConfirm(QStringLiteral("Share older notes with ") + name + QStringLiteral("?"),
                        name + QStringLiteral(" can then read every note the team shared before they joined. This "
                                              "can't be undone."),
                        QStringLiteral("Share older notes"), [this, target] {
                          m_unlockTarget.reset();
                          openSheet(Sheet::None);
                          run(m_model->unlockHistory(target));
                        });
  }
  if (!card) return nullptr;
  auto* overlay = new QWidget;
  overlay->setObjectName(QStringLiteral("teamOverlay"));
  overlay->setAttribute(Qt::WA_StyledBackground);
  overlay->setStyleSheet(QStringLiteral("#teamOverlay { background: rgba(0, 0, 0, 89); }"));
  auto* layout = new QVBoxLayout(overlay);
  layout->addStretch();
  card->setObjectName(QStringLiteral("teamSheet"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#teamSheet { background: palette(window); border-radius: 12px; }"));
  card->setFixedWidth(420);
  // Wrapped texts get the height their lines need at the sheet's width.
  for (QLabel* label : card->findChildren<QLabel*>())
    if (label->wordWrap()) label->setMinimumHeight(label->heightForWidth(420 - 48));
  layout->addWidget(card, 0, Qt::AlignHCenter);
  layout->addStretch();
  return overlay;
}

namespace {

QWidget* sheetFrame(const QString& heading, QWidget*& contentOut) {
  auto* sheet = new QWidget;
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(24, 22, 24, 20);
  layout->setSpacing(12);
  layout->addWidget(settingsText(heading, 17, false, nullptr, true));
  contentOut = sheet;
  return sheet;
}

QLineEdit* sheetField(QWidget* sheet, const QString& name, const QString& text, const QString& placeholder) {
  auto* field = new BrevioField;
  field->lineEdit()->setObjectName(name);
  field->lineEdit()->setText(text);
  field->lineEdit()->setPlaceholderText(placeholder);
  sheet->layout()->addWidget(field);
  return field->lineEdit();
}

QHBoxLayout* buttonRow(QWidget* sheet) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  static_cast<QVBoxLayout*>(sheet->layout())->addLayout(row);
  return row;
}

}  // namespace

QWidget* TeamSettingsForm::buildCreateCard() {
  QWidget* sheet = nullptr;
  const auto step = *m_model->createStep();
  if (step == TeamSettingsModel::CreateStep::Kit && m_model->kit()) {
    return buildKitCard(*m_model->kit(), [this] { m_model->finishCreateFlow(); });
  }
  const bool naming = step == TeamSettingsModel::CreateStep::Name;
  sheetFrame(naming ? QStringLiteral("Name your team") : QStringLiteral("What's your name?"), sheet);
  sheet->layout()->addWidget(body(naming ? QStringLiteral("Everyone on the team sees this name.")
                                         : QStringLiteral("Your teammates see it next to the notes you share."),
                                  false));
  QLineEdit* field = sheetField(sheet, naming ? QStringLiteral("teamNameField") : QStringLiteral("memberNameField"),
                                naming ? m_model->newTeamName() : m_model->memberName(),
                                naming ? QStringLiteral("Acme Design") : QString());
  connect(field, &QLineEdit::textEdited, this, [this, naming](const QString& text) {
    naming ? m_model->setNewTeamName(text) : m_model->setMemberName(text);
  });
  connect(field, &QLineEdit::returnPressed, this, [this] { run(m_model->advanceCreateStep()); });
  QTimer::singleShot(0, field, [field] { field->setFocus(); });
  if (const auto line = m_model->failureLine(Slot::Create)) sheet->layout()->addWidget(warning(*line));
  QHBoxLayout* buttons = buttonRow(sheet);
  const bool creating = m_model->busy() && m_model->busy()->kind == BusyKind::Creating;
  if (naming)
    buttons->addWidget(new SettingsSecondaryButton(QStringLiteral("Cancel"), true, false,
                                                   [this] { m_model->closeCreateFlow(); }));
  else
    buttons->addWidget(new SettingsSecondaryButton(QStringLiteral("Back"), !creating, false,
                                                   [this] { m_model->backCreateStep(); }));
  auto* next = new SettingsPrimaryButton(creating ? QStringLiteral("Creating…") : QStringLiteral("Continue"), !creating,
                                         [this] { run(m_model->advanceCreateStep()); });
  next->setObjectName(QStringLiteral("teamContinue"));
  buttons->addWidget(next);
  return sheet;
}

void TeamSettingsForm::copySecret(const QString& text) {
  auto* mime = new QMimeData;
  mime->setText(text);
  // Clipboard managers leave entries marked this way out of their history.
  mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  QGuiApplication::clipboard()->setMimeData(mime);
  m_copied = true;
  scheduleRebuild();
}

QWidget* TeamSettingsForm::buildKitCard(const RecoveryKitInfo& kit, std::function<void()> done) {
  QWidget* sheet = nullptr;
  sheetFrame(QStringLiteral("Save your Recovery Kit"), sheet);
  sheet->layout()->addWidget(body(QStringLiteral("This is the only way back into your team's notes if every computer "
                                                 "is lost. Tavlin cannot recover it for you."),
                                  false));
  auto* key = settingsText(kit.key, 13, false);
  key->setObjectName(QStringLiteral("teamRecoveryKey"));
  key->setFont(QFont(QStringLiteral("Monospace"), 12));
  key->setTextInteractionFlags(Qt::TextSelectableByMouse);
  sheet->layout()->addWidget(key);
  auto* tools = buttonRow(sheet);
  tools->insertWidget(0, new SettingsSecondaryButton(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy recovery key"),
                                                     true, false, [this, kit] { copySecret(kit.key); }));
  auto* pdf = new SettingsSecondaryButton(QStringLiteral("Save as PDF…"), true, false, [this, kit] { saveRecoveryKitPdf(kit, RecoveryKitVocabulary::team, this); });
  pdf->setObjectName(QStringLiteral("teamSaveKitPdf"));
  tools->insertWidget(1, pdf);
  auto* checkRow = new QHBoxLayout;
  auto* check = new QCheckBox;
  check->setObjectName(QStringLiteral("teamKitSaved"));
  check->setChecked(m_kitChecked);
  connect(check, &QCheckBox::toggled, this, [this](bool on) {
    m_kitChecked = on;
    scheduleRebuild();
  });
  checkRow->addWidget(check, 0, Qt::AlignTop);
  checkRow->addWidget(settingsText(QStringLiteral("I saved it somewhere safe (password manager, printed, offline)."), 12,
                                   false),
                      1);
  static_cast<QVBoxLayout*>(sheet->layout())->addLayout(checkRow);
  auto* buttons = buttonRow(sheet);
  auto* doneButton = new SettingsPrimaryButton(QStringLiteral("Done"), m_kitChecked, std::move(done));
  doneButton->setObjectName(QStringLiteral("teamKitDone"));
  buttons->addWidget(doneButton);
  return sheet;
}

void TeamSettingsForm::updateJoinSheet() {
  const auto name = m_model->invitedName();
  if (m_joinTitle) m_joinTitle->setText(name ? QStringLiteral("Join ") + *name : QStringLiteral("Join a team"));
  if (m_joinNameBox) m_joinNameBox->setVisible(!m_model->invitedOwnComputer());
}

QWidget* TeamSettingsForm::buildJoinSheet() {
  QWidget* sheet = nullptr;
  sheetFrame(QStringLiteral("Join a team"), sheet);
  m_joinTitle = qobject_cast<QLabel*>(sheet->layout()->itemAt(0)->widget());
  sheet->layout()->addWidget(
      body(QStringLiteral("Paste the link you were sent. Your team's admin, or your own computer already on the team, "
                          "approves this computer."),
           false));
  QLineEdit* invite = sheetField(sheet, QStringLiteral("teamInviteField"), m_model->inviteField(),
                                 QStringLiteral("tavlin://team/join/…"));
  connect(invite, &QLineEdit::textEdited, this, [this](const QString& text) {
    m_model->setInviteField(text);
    run(m_model->previewInvite());
  });
  QTimer::singleShot(0, invite, [invite] { invite->setFocus(); });
  auto* nameBox = new QWidget;
  auto* nameLayout = new QVBoxLayout(nameBox);
  nameLayout->setContentsMargins(0, 0, 0, 0);
  nameLayout->addWidget(settingsText(QStringLiteral("Your name"), 12, true));
  QLineEdit* member = sheetField(nameBox, QStringLiteral("teamJoinName"), m_model->joinName(), QString());
  connect(member, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setJoinName(text); });
  sheet->layout()->addWidget(nameBox);
  m_joinNameBox = nameBox;
  updateJoinSheet();
  if (const auto line = m_model->failureLine(Slot::Join)) sheet->layout()->addWidget(warning(*line));
  auto* buttons = buttonRow(sheet);
  buttons->addWidget(new SettingsSecondaryButton(QStringLiteral("Cancel"), true, false, [this] {
    m_model->clearFailure();
    openSheet(Sheet::None);
  }));
  const bool joining = m_model->busy() && m_model->busy()->kind == BusyKind::Joining;
  const auto joinThenClose = [this] {
    auto joinThenCloseSheet = [](QPointer<TeamSettingsForm> form) -> QCoro::Task<void> {
      co_await form->m_model->join();
      if (form && !form->m_model->failureLine(Slot::Join)) form->openSheet(Sheet::None);
    };
    run(joinThenCloseSheet(this));
  };
  connect(invite, &QLineEdit::returnPressed, this, joinThenClose);
  connect(member, &QLineEdit::returnPressed, this, joinThenClose);
  auto* join = new SettingsPrimaryButton(joining ? QStringLiteral("Joining…") : QStringLiteral("Join"), !joining,
                                         joinThenClose);
  join->setObjectName(QStringLiteral("teamJoinButton"));
  buttons->addWidget(join);
  return sheet;
}

QWidget* TeamSettingsForm::buildInviteSheet(bool ownComputer) {
  QWidget* sheet = nullptr;
  sheetFrame(ownComputer ? QStringLiteral("Add another computer") : QStringLiteral("Invite a teammate"), sheet);
  const auto& minted = ownComputer ? m_model->deviceInvite() : m_model->invite();
  if (!minted && !m_model->busy() && !m_model->failureLine(Slot::Invite)) run(m_model->mintInvite(ownComputer));
  if (minted) {
    const QString link = inviteLinkText(minted->token, minted->secret);
    auto* text = settingsText(link, 12, false);
    text->setObjectName(QStringLiteral("teamInviteLink"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    sheet->layout()->addWidget(text);
    sheet->layout()->addWidget(body(ownComputer ? QStringLiteral("Open this link on your other computer. This computer "
                                                                 "lets it in on its own. One use, expires in 7 days.")
                                                : QStringLiteral("One use, expires in 24 hours."),
                                    false));
    auto* copy = new SettingsSecondaryButton(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy link"), true,
                                             false, [this, link] { copySecret(link); });
    copy->setObjectName(QStringLiteral("teamCopyLink"));
    buttonRow(sheet)->insertWidget(0, copy);
  } else {
    sheet->layout()->addWidget(body(QStringLiteral("Creating…"), false));
  }
  if (const auto line = m_model->failureLine(Slot::Invite)) sheet->layout()->addWidget(warning(*line));
  auto* done = new SettingsPrimaryButton(QStringLiteral("Done"), true, [this] { openSheet(Sheet::None); });
  done->setObjectName(QStringLiteral("teamInviteDone"));
  buttonRow(sheet)->addWidget(done);
  return sheet;
}

QWidget* TeamSettingsForm::buildConfirm(const QString& heading, const QString& message, const QString& confirmTitle,
                                        std::function<void()> confirm) {
  QWidget* sheet = nullptr;
  sheetFrame(heading, sheet);
  sheet->layout()->addWidget(body(message, false));
  auto* buttons = buttonRow(sheet);
  buttons->addWidget(new SettingsSecondaryButton(QStringLiteral("Cancel"), true, false, [this] {
    m_removeTarget.reset();
    m_unlockTarget.reset();
    openSheet(Sheet::None);
  }));
  auto* go = new SettingsPrimaryButton(confirmTitle, true, std::move(confirm));
  go->setObjectName(QStringLiteral("teamConfirm"));
  buttons->addWidget(go);
  return sheet;
}

}  // namespace brevio
