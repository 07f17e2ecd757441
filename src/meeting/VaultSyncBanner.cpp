#include "meeting/VaultSyncBanner.h"

#include "meeting/NotesFolderSetting.h"
#include "panel/BrevioModel.h"
#include "platform/core/NotificationCenter.h"
#include "vault/VaultGit.h"

#include <QPointer>

#include <utility>

namespace brevio {

VaultSyncBanner::VaultSyncBanner(BrevioModel& model, QObject* parent) : QObject(parent), m_model(model) {
  NotificationCenter& center = NotificationCenter::shared();
  QPointer<VaultSyncBanner> self(this);
  // The notifications may come from the git queue's thread.
  center.observe(QLatin1String(VaultGit::kSyncFailed), this, [this, self](const QVariant& sentence) {
    QMetaObject::invokeMethod(
        this, [self, text = sentence.toString()] { if (self) self->show(text); }, Qt::QueuedConnection);
  });
  center.observe(QLatin1String(VaultGit::kSyncReached), this, [this, self](const QVariant&) {
    QMetaObject::invokeMethod(
        this, [self] { if (self) self->takeDown(); }, Qt::QueuedConnection);
  });
  // Another folder's remote may well be reached: its own sync tells.
  onNotesFolderChanged(this, [this] { takeDown(); });
  connect(&m_model, &BrevioModel::didChange, this, [this](BrevioModel::Property property) {
    if (property == BrevioModel::Property::banner) showWaiting();
  });
}

void VaultSyncBanner::show(const QString& sentence) {
  // A banner of another cause is not covered.
  const auto& banner = m_model.banner();
  if (banner && (!m_shown || banner->text != *m_shown)) {
    m_waiting = sentence;
    return;
  }
  m_waiting.reset();
  m_shown = sentence;
  m_model.setProblemText(sentence);
}

void VaultSyncBanner::showWaiting() {
  if (!m_waiting || m_model.banner()) return;
  show(*std::exchange(m_waiting, std::nullopt));
}

void VaultSyncBanner::takeDown() {
  m_waiting.reset();
  if (!m_shown) return;
  // Put over or dismissed since: no longer this one's to take away.
  if (m_model.banner() && m_model.banner()->text == *m_shown) m_model.setProblemText(std::nullopt);
  m_shown.reset();
}

}  // namespace brevio
