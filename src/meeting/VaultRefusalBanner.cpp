#include "meeting/VaultRefusalBanner.h"

#include "meeting/NotesFolderSetting.h"
#include "panel/BrevioModel.h"
#include "platform/core/NotificationCenter.h"
#include "vault/SyncConsent.h"
#include "vault/VaultGit.h"

#include <QPointer>

namespace brevio {

namespace {

constexpr int kLookAgainMs = 2000;

}  // namespace

VaultRefusalBanner::VaultRefusalBanner(BrevioModel& model, std::function<QString()> vault, QObject* parent)
    : QObject(parent), m_model(model), m_vault(std::move(vault)) {
  m_wait.setSingleShot(true);
  m_wait.setInterval(kLookAgainMs);
  connect(&m_wait, &QTimer::timeout, this, &VaultRefusalBanner::lookAgain);
  NotificationCenter& center = NotificationCenter::shared();
  QPointer<VaultRefusalBanner> self(this);
  // The notifications may come from the git queue's thread.
  center.observe(QLatin1String(VaultGit::kRepositoryRefused), this, [this, self](const QVariant& payload) {
    QMetaObject::invokeMethod(
        this, [self, refusal = announcedRefusalFrom(payload)] { if (self) self->show(refusal); }, Qt::QueuedConnection);
  });
  center.observe(QLatin1String(VaultGit::kRepositoryAdmitted), this, [this, self](const QVariant&) {
    QMetaObject::invokeMethod(
        this, [self] { if (self) self->admitted(); }, Qt::QueuedConnection);
  });
  // The refusal was the folder chosen before: the new one's first run tells
  // its own, even for the same reason.
  onNotesFolderChanged(this, [this] {
    VaultGit::forgetToldRefusals();
    admitted();
  });
}

void VaultRefusalBanner::show(const AnnouncedRefusal& refusal) {
  m_shown = refusal.sentence;
  if (!refusal.consent) {
    m_model.setProblemText(refusal.sentence);
  } else {
    // Allowed here, the run that follows syncs, and its end takes the banner.
    QPointer<VaultRefusalBanner> self(this);
    m_model.setBanner(BrevioModel::Banner{refusal.sentence, BrevioModel::Banner::Kind::Problem, QStringLiteral("Allow"),
                                          [self, consent = *refusal.consent] {
                                            allow(consent);
                                            if (self) self->lookAgain();
                                          }});
  }
  if (!m_looking && !m_wait.isActive()) m_wait.start();
}

void VaultRefusalBanner::admitted() {
  m_wait.stop();
  if (!m_shown) return;
  // Another banner put over it since is not this one's to take away.
  if (m_model.banner() && m_model.banner()->text == *m_shown) m_model.setProblemText(std::nullopt);
  m_shown.reset();
}

void VaultRefusalBanner::lookAgain() {
  if (!m_shown) return;
  m_looking = true;
  QPointer<VaultRefusalBanner> self(this);
  VaultGit::retryAfterRefusal(m_vault(), [self](bool ended) {
    QMetaObject::invokeMethod(
        self, [self, ended] { if (self) self->lookedAgain(ended); }, Qt::QueuedConnection);
  });
}

// Once the cause has ended, the run that followed either cleared the banner
// or met a refusal of the remote's, which only a later note's run looks at
// again.
void VaultRefusalBanner::lookedAgain(bool ended) {
  m_looking = false;
  if (!ended && m_shown) m_wait.start();
}

}  // namespace brevio
