#include "app/QuitGuard.h"

#include "app/MoveToApplications.h"
#include "panel/BrevioModel.h"
#include "platform/core/SerialExecutor.h"

#include <QSemaphore>

#include <memory>

#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace brevio {

QuitGuard::QuitGuard(BrevioModel& model, Ask ask, EndNewerCopies endNewerCopies)
    : m_model(model), m_ask(std::move(ask)), m_endNewerCopies(std::move(endNewerCopies)) {}

QuitGuard::Question QuitGuard::recordingQuestion() {
  return {QStringLiteral("A recording is running"),
          QStringLiteral("Stop the recording first to get your note. If you quit anyway, the captured audio is kept "
                         "and Tavlin offers to recover it on the next launch.")};
}

QuitGuard::Question QuitGuard::noteWorkQuestion() {
  return {QStringLiteral("Your meeting note is still being written"),
          QStringLiteral("Quitting now skips the note. The audio is already saved.")};
}

QuitGuard::Reply QuitGuard::shouldTerminate() {
  if (MoveToApplications::isMoving) {
    MoveToApplications::quitHeld = true;
    std::fputs("[move-to-applications] quit request held until the move has finished\n", stderr);
    return Reply::TerminateLater;
  }
  Question question;
  if (m_model.mode() == BrevioModel::Mode::Recording)
    question = recordingQuestion();
  else if (m_model.isGeneratingNote() || m_model.meetingWorkInFlight() > 0)
    question = noteWorkQuestion();
  else
    return Reply::TerminateNow;

  if (m_ask(question) == Answer::QuitAnyway) return Reply::TerminateNow;
  if (m_endNewerCopies) m_endNewerCopies();
  return Reply::Cancel;
}

QuitGuard::Answer QuitGuard::askWithDialog(const Question& question) {
  QMessageBox box;
  box.setIcon(QMessageBox::Warning);
  box.setTextFormat(Qt::PlainText);
  box.setText(question.title);
  box.setInformativeText(question.informativeText);
  QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box.addButton(QStringLiteral("Quit anyway"), QMessageBox::AcceptRole);
  box.setDefaultButton(cancel);
  box.exec();
  return box.clickedButton() == cancel ? Answer::Cancel : Answer::QuitAnyway;
}

bool waitForQueuedWork(SerialExecutor& executor, std::chrono::milliseconds limit) {
  if (executor.isCurrent()) return true;
  // Shared: the marker may run after a caller that gave up has returned.
  auto done = std::make_shared<QSemaphore>();
  executor.post([done] { done->release(); });
  return done->tryAcquire(1, int(limit.count()));
}

}  // namespace brevio
