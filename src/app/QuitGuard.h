#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace brevio {

class BrevioModel;
class SerialExecutor;

// Waits until the work posted to `executor` before this call has run, at most
// `limit`; false when it still runs then.
bool waitForQueuedWork(SerialExecutor& executor, std::chrono::milliseconds limit);

// Decides whether the application may quit now: a running recording or a
// note still being written asks first.
class QuitGuard {
 public:
  enum class Reply { TerminateNow, Cancel, TerminateLater };
  enum class Answer { Cancel, QuitAnyway };

  struct Question {
    QString title;
    QString informativeText;
  };

  // Shows the question modally; the first button ("Cancel") is the default.
  using Ask = std::function<Answer(const Question&)>;
  // Asks newer copies that wanted this one gone to quit instead.
  using EndNewerCopies = std::function<void()>;

  QuitGuard(BrevioModel& model, Ask ask, EndNewerCopies endNewerCopies);

  Reply shouldTerminate();

  static Question recordingQuestion();
  static Question noteWorkQuestion();
  // The modal dialog on screen.
  static Answer askWithDialog(const Question& question);

 private:
  BrevioModel& m_model;
  Ask m_ask;
  EndNewerCopies m_endNewerCopies;
};

}  // namespace brevio
