#pragma once

#include "brain/BrainProvider.h"
#include "panel/PanelRecords.h"
#include "vault/MeetingNote.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace brevio {

class BrevioModel;
class BrevioNotchController;

// The user's questions to the chosen model, about the meeting in progress
// (from its live transcript), a saved note, or past meetings (from the
// best-matching notes), and the chat during a meeting. Answers stream into
// the shared model; a newer question or message supersedes the running one.
// Note and transcript text always travel as the provider's quoted context,
// never as part of the instruction. Main thread only.
class MeetingQuestions : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPastNotes = 4;
  static constexpr int kPastNoteCharacters = 2500;

  explicit MeetingQuestions(BrevioNotchController& controller);

  // Where the chosen model comes from; the controller's own by default.
  void setProviderSource(std::function<std::shared_ptr<const BrainProvider>()> source) {
    m_providerSource = std::move(source);
  }

  void ask(const QString& question, const std::optional<MeetingNote>& note);
  void dismissAnswer();
  // The meeting ended: the running answer and chat reply stop where they
  // are, and text arriving late for them is dropped.
  void supersede();
  void chat(const QString& message);

  // The user text and context of a question answered from past notes.
  static std::pair<QString, QString> pastNotesPrompt(const QString& question, const QList<MeetingNote>& notes);
  // The live case's user text, with the calendar attendees when there are any.
  static QString liveQuestionText(const QString& question, const QStringList& attendees);
  // The chat's context: the live transcript and the conversation so far.
  static QString chatContext(const QString& live, const QList<ChatMessage>& history);

 private:
  BrevioModel& model() const;
  QString liveText() const;
  std::shared_ptr<const BrainProvider> brain() const;
  // Whether the reply waits for the controller's brain: it is being built,
  // or built again because the keyring failed last time.
  bool waitsForBrain();
  // What a question gets when no model can answer it.
  QString noModelText() const;
  void startAnswer(const std::optional<MeetingNote>& note, const QString& question);
  void startChat(const QString& message);
  static QCoro::Task<void> answerWhenBrainBuilt(QPointer<MeetingQuestions> self, int generation,
                                                std::optional<MeetingNote> note, QString question);
  static QCoro::Task<void> chatWhenBrainBuilt(QPointer<MeetingQuestions> self, int generation, QString message);
  static QCoro::Task<void> answerQuestion(QPointer<MeetingQuestions> self, int generation,
                                          std::optional<MeetingNote> note, QString question, bool recording,
                                          QString live, std::shared_ptr<const BrainProvider> brain);
  static QCoro::Task<void> answerChat(QPointer<MeetingQuestions> self, QString live, QList<ChatMessage> history,
                                      int generation, qsizetype index, std::shared_ptr<const BrainProvider> brain,
                                      QString message);

  BrevioNotchController& m_controller;
  int m_answerGeneration = 0;
  int m_chatGeneration = 0;
  std::function<std::shared_ptr<const BrainProvider>()> m_providerSource;
};

}  // namespace brevio
