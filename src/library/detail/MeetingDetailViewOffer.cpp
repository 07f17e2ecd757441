#include "library/detail/MeetingDetailView.h"

#include "vault/VaultStore.h"

#include <QMessageBox>
#include <QPushButton>

namespace brevio {

namespace {

QString offerText(const QString& what) {
  return QStringLiteral("Your change to ") + what +
         QStringLiteral(" wasn't saved: the note was changed on disk at the same time. The note now shows what is on "
                        "disk. Choose Save Again to put your change over it, or Keep Disk Version to leave it.");
}

}  // namespace

std::optional<QString> MeetingDetailView::offeredEdit() const {
  if (!m_offered) return std::nullopt;
  return offerText(m_offered->what);
}

// The edit never shows as made: the view takes the file as it stands and asks
// whether the edit should go over it. A newer edit that meets the same fate
// takes the place of the one offered.
void MeetingDetailView::offerAgain(NoteEdit edit) {
  m_offered = std::move(edit);
  showDiskNote();
  const QString text = *offeredEdit();
  Q_EMIT editOfferedAgain(text);
  if (m_offerBox) {
    m_offerBox->setText(text);
    return;
  }
  auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromUtf8(kChangedOnDiskTitle), text, QMessageBox::NoButton,
                              this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* again = box->addButton(QStringLiteral("Save Again"), QMessageBox::AcceptRole);
  box->addButton(QStringLiteral("Keep Disk Version"), QMessageBox::RejectRole);
  box->setDefaultButton(again);
  m_offerBox = box;
  QPointer<MeetingDetailView> self(this);
  connect(box, &QMessageBox::buttonClicked, this, [self, again](QAbstractButton* clicked) {
    if (self) self->answerOffer(clicked == again);
  });
  box->open();
}

void MeetingDetailView::showDiskNote() {
  const std::optional<VaultStore::RevisedNote> disk = VaultStore::readRevised(m_note.id);
  m_diskShown = disk ? std::optional(disk->revision) : std::nullopt;
  if (!disk) return;
  if (const std::optional<MeetingNote> note = VaultStore::readNote(m_note.id)) takeNote(*note, true);
}

void MeetingDetailView::saveOfferedEditAgain() { answerOffer(true); }
void MeetingDetailView::keepDiskVersion() { answerOffer(false); }

void MeetingDetailView::answerOffer(bool saveAgain) {
  std::optional<NoteEdit> edit = std::exchange(m_offered, std::nullopt);
  m_diskShown.reset();
  if (m_offerBox) m_offerBox->close();
  if (!edit) return;
  // The user has seen the file as it is now: what follows builds on it.
  m_writeBase->note = VaultStore::readRevised(m_note.id);
  if (saveAgain) {
    if (edit->show) edit->show();
    queueWrite(std::move(*edit));
    return;
  }
  const QString notes = m_writeBase->note ? VaultStore::notesBody(m_writeBase->note->text) : m_notesText;
  if (notes != m_notesText) {
    m_notesText = notes;
    rebuildNotesPane();
  }
}

}  // namespace brevio
