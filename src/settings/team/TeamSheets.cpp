// The Team tab's sheets and confirmations, laid over the tab one at a time:
// joining a team, handing out an invite, the Recovery Kit, and the
// questions asked before leaving, removing or sharing older notes.
#include "settings/team/TeamSettingsForm.h"

#include "settings/SettingsWidgets.h"
#include "settings/team/CopyAndFlash.h"
#include "settings/team/RecoveryKitStep.h"
#include "settings/team/SheetFrame.h"
#include "team/TeamInviteLink.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace brevio {

namespace {

using BusyKind = TeamSettingsModel::Busy::Kind;
using Slot = TeamSettingsModel::Slot;
using Tone = SettingCaption::Tone;

// Return in one field runs an action of its own and goes no further (the
// sheet's primary button would otherwise answer it too).
class ReturnKeyAction : public QObject {
 public:
  ReturnKeyAction(QObject* field, std::function<void()> action) : QObject(field), m_action(std::move(action)) {
    field->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        m_action();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_action;
};

SettingCaption* caption(const QString& text, Tone tone) {
  auto* label = new SettingCaption(text, tone);
  label->setWordWrap(true);
  return label;
}

BrevioField* sheetField(const QString& name, const QString& text, const QString& placeholder, const QFont& font) {
  auto* field = new BrevioField;
  field->lineEdit()->setObjectName(name);
  field->lineEdit()->setText(text);
  field->lineEdit()->setPlaceholderText(placeholder);
  field->lineEdit()->setFont(font);
  return field;
}

// The invite link in a field's box that never takes focus, on one line,
// cut in the middle so its start and the end of its secret stay in view.
QWidget* linkBox(const QString& text) {
  auto* box = new BrevioField(BrevioField::FocusSource::caller);
  box->lineEdit()->hide();
  box->setCursor(Qt::ArrowCursor);
  auto* shown = new ElidedLabel(text, Theme::mono13(), false);
  shown->setObjectName(QStringLiteral("teamInviteLink"));
  shown->setAccessibleName(text);
  box->layout()->addWidget(shown);
  return box;
}

bool filled(const QString& text) { return !text.trimmed().isEmpty(); }

}  // namespace

QWidget* TeamSettingsForm::buildOverlay() {
  QWidget* card = nullptr;
  if (m_model->createStep())
    card = buildCreateCard();
  else if (m_sheet == Sheet::Join)
    card = buildJoinSheet();
  else if (m_sheet == Sheet::Invite || m_sheet == Sheet::DeviceInvite)
    card = buildInviteSheet(m_sheet == Sheet::DeviceInvite);
  else if (m_sheet == Sheet::Kit && m_model->kit())
    card = buildKitSheet(*m_model->kit());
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
  } else if (m_sheet == Sheet::ConfirmUnlock && m_unlockTarget) {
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
  // The sheet's own surface: the window's background on a rounded card.
  QWidget* surface = sheetSurface(12);
  surface->setObjectName(QStringLiteral("teamSheet"));
  auto* surfaceLayout = new QVBoxLayout(surface);
  surfaceLayout->setContentsMargins(0, 0, 0, 0);
  surfaceLayout->addWidget(card);
  SheetFrame::fitWrappedTexts(card, card->property("textWidth").isValid() ? card->property("textWidth").toInt()
                                                               : SheetFrame::contentWidth());
  // A sheet without a cancel button (the Recovery Kit) closes unconfirmed.
  return dimmedOverlay(surface, QStringLiteral("teamOverlay"), [this] { openSheet(Sheet::None); });
}

void TeamSettingsForm::updateJoinSheet() {
  if (!m_joinFrame) return;
  const auto name = m_model->invitedName();
  m_joinFrame->setTitle(name ? QStringLiteral("Join ") + *name : QStringLiteral("Join a team"));
  const bool joining = m_model->busy() && m_model->busy()->kind == BusyKind::Joining;
  m_joinFrame->setConfirm(joining ? QStringLiteral("Joining\u2026") : QStringLiteral("Join"),
                          filled(m_model->inviteField()) && filled(m_model->joinName()) && !m_model->busy());
  if (m_joinLinkText)
    m_joinLinkText->setText(m_model->invitedOwnComputer()
                                ? QStringLiteral("You opened an invite link. Your other computer lets this one in on "
                                                 "its own.")
                                : QStringLiteral("You opened an invite link. The team's admin lets this computer in."));
}

void TeamSettingsForm::joinThenClose() {
  auto joinThenCloseSheet = [](QPointer<TeamSettingsForm> form) -> QCoro::Task<void> {
    co_await form->m_model->join();
    // Only a join that leaves this computer waiting to be let in closes the
    // sheet; anything else keeps it open with the model's failure line.
    if (form && form->m_sheet == Sheet::Join && form->m_model->stage().kind == TeamSettingsModel::Stage::Kind::PendingSelf)
      form->openSheet(Sheet::None);
  };
  run(joinThenCloseSheet(this));
}

QWidget* TeamSettingsForm::buildJoinSheet() {
  auto* frame = new SheetFrame(QStringLiteral("Join a team"), std::nullopt, QStringLiteral("Cancel"),
                               QStringLiteral("Join"), false, nullptr, [this] { openSheet(Sheet::None); },
                               [this] { joinThenClose(); });
  frame->setObjectName(QStringLiteral("teamJoinSheet"));
  frame->confirmButton()->setObjectName(QStringLiteral("teamJoinButton"));
  m_joinFrame = frame;
  QLineEdit* focusTarget = nullptr;
  if (m_joinFromLink) {
    m_joinLinkText = settingsText(QString(), 13, true);
    m_joinLinkText->setObjectName(QStringLiteral("teamJoinFromLink"));
    frame->addContent(m_joinLinkText);
  } else {
    m_joinLinkText = nullptr;
    BrevioField* invite = sheetField(QStringLiteral("teamInviteField"), m_model->inviteField(),
                                     QStringLiteral("tavlin://team/join/\u2026"), Theme::mono13());
    connect(invite->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
      m_model->setInviteField(text);
      run(m_model->previewInvite());
      updateJoinSheet();
    });
    frame->addContent(invite);
    frame->addContent(caption(QStringLiteral("Paste the link you were sent. Your team's admin, or your own computer "
                                             "already on the team, approves this computer."),
                              Tone::info));
    focusTarget = invite->lineEdit();
  }
  auto* nameBox = new QWidget;
  auto* nameLayout = new QVBoxLayout(nameBox);
  nameLayout->setContentsMargins(0, 0, 0, 0);
  nameLayout->setSpacing(4);
  QLabel* nameLabel = settingsText(QStringLiteral("Your name"), 11, true);
  nameLabel->setWordWrap(false);
  nameLayout->addWidget(nameLabel);
  BrevioField* name = sheetField(QStringLiteral("teamJoinName"), m_model->joinName(), QString(), Theme::system13());
  connect(name->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    m_model->setJoinName(text);
    updateJoinSheet();
  });
  // Return in the name field joins straight away, even with a field left
  // blank: the model then says what is missing.
  new ReturnKeyAction(name->lineEdit(), [this] { joinThenClose(); });
  nameLayout->addWidget(name);
  frame->addContent(nameBox);
  if (!focusTarget) focusTarget = name->lineEdit();
  if (const auto line = m_model->failureLine(Slot::Join)) frame->addContent(caption(*line, Tone::warning));
  QTimer::singleShot(0, focusTarget, [focusTarget] { focusTarget->setFocus(); });
  updateJoinSheet();
  return frame;
}

void TeamSettingsForm::copyWithFlash(const QString& text) {
  copyAndFlash(text, this, [form = QPointer<TeamSettingsForm>(this)](bool copied) {
    if (!form) return;
    form->m_copied = copied;
    form->scheduleRebuild();
  });
}

QWidget* TeamSettingsForm::buildInviteSheet(bool ownComputer) {
  const auto& minted = ownComputer ? m_model->deviceInvite() : m_model->invite();
  const QString link = minted ? inviteLinkText(minted->token, minted->secret) : QString();
  // On this desktop the link leaves the computer by the clipboard: the
  // share menu and the nearby-computer share are this one "Copy link".
  auto* frame = new SheetFrame(ownComputer ? QStringLiteral("Add another computer") : QStringLiteral("Invite a teammate"),
                               std::nullopt, QStringLiteral("Done"),
                               m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy link"), minted.has_value(),
                               nullptr, [this] { openSheet(Sheet::None); }, [this, link] { copyWithFlash(link); });
  frame->setObjectName(QStringLiteral("teamInviteSheet"));
  frame->confirmButton()->setObjectName(QStringLiteral("teamCopyLink"));
  frame->cancelButton()->setObjectName(QStringLiteral("teamInviteDone"));
  const bool minting = m_model->busy() && m_model->busy()->kind == BusyKind::Inviting;
  frame->addContent(linkBox(minted ? link : minting ? QStringLiteral("Creating\u2026") : QStringLiteral(" ")));
  if (const auto line = m_model->failureLine(Slot::Invite))
    frame->addContent(caption(*line, Tone::warning));
  else
    frame->addContent(caption(ownComputer ? QStringLiteral("Open this link on your other computer. This computer lets "
                                                           "it in on its own. One use, expires in 7 days.")
                                          : QStringLiteral("Send them this link. They click it, Tavlin opens, and you "
                                                           "approve them here. They see notes shared after they join. "
                                                           "One use, expires in 24 hours."),
                              Tone::info));
  return frame;
}

QWidget* TeamSettingsForm::buildKitSheet(const RecoveryKitInfo& kit) {
  return new RecoveryKitStep(kit, std::nullopt,
                             QStringLiteral("This is the only way back into your team's notes if every computer is "
                                            "lost. Tavlin cannot recover it for you."),
                             RecoveryKitVocabulary::team, [this] {
                               m_model->confirmRecoveryKit();
                               openSheet(Sheet::None);
                             });
}

QWidget* TeamSettingsForm::buildConfirm(const QString& heading, const QString& message, const QString& confirmTitle,
                                        std::function<void()> confirm) {
  auto* frame = new SheetFrame(heading, std::nullopt, QStringLiteral("Cancel"), confirmTitle, true, nullptr,
                               [this] {
                                 m_removeTarget.reset();
                                 m_unlockTarget.reset();
                                 openSheet(Sheet::None);
                               },
                               std::move(confirm));
  frame->confirmButton()->setObjectName(QStringLiteral("teamConfirm"));
  frame->addContent(settingsText(message, 13, true));
  return frame;
}

}  // namespace brevio
