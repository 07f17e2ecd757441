#include "onboarding/WelcomeNote.h"

#include "library/window/LibraryServices.h"
#include "onboarding/OnboardingHooks.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include <mutex>

namespace brevio::WelcomeNote {
namespace {

const QString kEligibleKey = QStringLiteral("welcomeNote.eligible");
const QString kRemovedKey = QStringLiteral("welcomeNote.removed");
const QString kSummary = QStringLiteral(
    "When a call ends, Tavlin writes a note like this one: a summary, action items and the full transcript. "
    "Your notes belong to you.");

// Two callers ticking the same step at once still announce it once.
std::mutex& markLock() {
  static std::mutex lock;
  return lock;
}

void announceLater() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app, [] { NotificationCenter::shared().post(QLatin1String(kWelcomeNoteChangedNotification)); }, Qt::QueuedConnection);
}

}  // namespace

QString stepName(Step step) {
  switch (step) {
    case Step::recordCall: return QStringLiteral("recordCall");
    case Step::dictate: return QStringLiteral("dictate");
    case Step::connectAgent: return QStringLiteral("connectAgent");
  }
  return {};
}

std::optional<Step> stepNamed(const QString& name) {
  for (const Step step : kAllSteps)
    if (stepName(step) == name) return step;
  return std::nullopt;
}

QString doneKey(Step step) { return QStringLiteral("welcomeNote.done.") + stepName(step); }

QString checklistText(Step step, const QString& holdKeyName) {
  switch (step) {
    case Step::recordCall: return QStringLiteral("Record your first call");
    case Step::dictate: return QStringLiteral("Hold ") + holdKeyName + QStringLiteral(" to dictate into any app");
    case Step::connectAgent: return QStringLiteral("Connect Claude Code or Codex");
  }
  return {};
}

void setEligibilityOnce(qsizetype noteCount, UserDefaults& defaults) {
  if (!defaults.hasStoredValue(kEligibleKey)) defaults.set(kEligibleKey, noteCount == 0);
}

QSet<Step> doneSteps(const UserDefaults& defaults) {
  QSet<Step> done;
  for (const Step step : kAllSteps)
    if (defaults.boolean(doneKey(step))) done.insert(step);
  return done;
}

MeetingNote makeNote(const QSet<Step>& done, const QString& holdKeyName) {
  QStringList lines{QStringLiteral("# Welcome to Tavlin"), QString(), QStringLiteral("## Summary"), kSummary,
                    QString(), QStringLiteral("## Action items")};
  for (const Step step : kAllSteps)
    lines << QStringLiteral("- [") + (done.contains(step) ? QStringLiteral("x") : QStringLiteral(" ")) +
                 QStringLiteral("] ") + checklistText(step, holdKeyName);
  MeetingNote note;
  note.id = QString::fromLatin1(kNoteID);
  note.title = QStringLiteral("Welcome to Tavlin");
  note.summary = kSummary;
  note.body = lines.join(QLatin1Char('\n'));
  return note;
}

std::optional<MeetingNote> exampleNote(const UserDefaults& defaults) {
  if (!defaults.boolean(kEligibleKey) || defaults.boolean(kRemovedKey)) return std::nullopt;
  return makeNote(doneSteps(defaults), dictationHoldKeyName());
}

void markDone(Step step) {
  {
    std::scoped_lock guard(markLock());
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolean(doneKey(step))) return;
    defaults.set(doneKey(step), true);
  }
  announceLater();
}

void remove() {
  UserDefaults::standard().set(kRemovedKey, true);
  announceLater();
}

}  // namespace brevio::WelcomeNote
