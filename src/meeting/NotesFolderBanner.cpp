#include "meeting/NotesFolderBanner.h"

#include "meeting/NotesFolderSetting.h"
#include "panel/BrevioModel.h"
#include "platform/core/MadeFolder.h"
#include "platform/core/NotificationCenter.h"
#include "vault/VaultRoom.h"

#include <QPointer>

namespace brevio {

namespace {

constexpr int kLookAgainMs = 2000;

}  // namespace

NotesFolderBanner::NotesFolderBanner(BrevioModel& model, std::function<QString()> vault, QObject* parent)
    : QObject(parent), m_model(model), m_vault(std::move(vault)) {
  m_wait.setSingleShot(true);
  m_wait.setInterval(kLookAgainMs);
  connect(&m_wait, &QTimer::timeout, this, &NotesFolderBanner::lookAgain);
  QPointer<NotesFolderBanner> self(this);
  // Writers may meet the folder's absence on any thread.
  NotificationCenter::shared().observe(QLatin1String(kVaultFolderUnavailable), this,
                                       [this, self](const QVariant& sentence) {
                                         QMetaObject::invokeMethod(
                                             this, [self, text = sentence.toString()] { if (self) self->show(text); },
                                             Qt::QueuedConnection);
                                       });
  // The banner spoke of the folder chosen before: the new one's writers tell their own.
  onNotesFolderChanged(this, [this] { folderChanged(); });
}

void NotesFolderBanner::folderChanged() {
  m_wait.stop();
  if (m_shown && m_model.banner() && m_model.banner()->text == *m_shown) m_model.setProblemText(std::nullopt);
  m_shown.reset();
}

void NotesFolderBanner::show(const QString& sentence) {
  // A banner of another cause (a note that was not saved says so itself)
  // is not covered.
  const auto& banner = m_model.banner();
  if (banner && (!m_shown || banner->text != *m_shown)) return;
  m_model.setProblemText(sentence);
  m_shown = sentence;
  m_wait.start();
}

void NotesFolderBanner::lookAgain() {
  if (!m_shown) return;
  if (!m_model.banner() || m_model.banner()->text != *m_shown) {
    // Put over or dismissed since: no longer this one's to take away.
    m_shown.reset();
    return;
  }
  // A folder whose notes are gone waits for its drive; it is never made again.
  const QString vault = m_vault();
  if (heldNotesAreGone(vault) || !makeFolderIfMissing(vault, 0700).isThere()) {
    m_wait.start();
    return;
  }
  m_model.setProblemText(std::nullopt);
  m_shown.reset();
}

}  // namespace brevio
