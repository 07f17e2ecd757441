#include "library/window/LibraryServices.h"

#include "agent/AgentBridge.h"
#include "library/detail/CalendarSourceChooser.h"
#include "meeting/ICalendarStore.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QDir>

namespace brevio {
namespace {

// Rewrites each note's tags line; only a written file is committed, alone.
void writeTagsToFiles(const QList<MeetingNote>& notes, const QList<QStringList>& newTags, const QString& vault) {
  for (qsizetype i = 0; i < notes.size() && i < newTags.size(); ++i) {
    const auto text = VaultStore::readText(notes[i].id);
    if (!text) continue;
    const QString value = VaultStore::normalizedTags(newTags[i], *text);
    const QString updated = VaultStore::settingFrontmatter(QStringLiteral("tags"), value, *text);
    if (!VaultStore::write(updated, notes[i].id, vault)) continue;
    const QString relative = VaultGit::relativePath(notes[i].id, vault);
    if (!relative.isEmpty()) VaultGit::commit({relative}, QStringLiteral("Tag meeting note"), vault);
  }
}

}  // namespace

WelcomeNoteHooks& welcomeNoteHooks() {
  static WelcomeNoteHooks hooks;
  return hooks;
}

CalendarHooks& calendarHooks() {
  static CalendarHooks hooks;
  return hooks;
}

LibraryServices LibraryServices::system() {
  LibraryServices s;
  s.vaultRoot = &VaultStore::vaultRoot;
  s.listNotes = [](const QString& vault) {
    if (QDir::cleanPath(vault) == QDir::cleanPath(VaultStore::vaultRoot())) VaultStore::ownerOnlyOnce();
    return VaultStore::listNotes(vault);
  };
  s.deleteNotes = &VaultStore::deleteNotes;
  s.renameTag = &VaultStore::renameTag;
  s.removeTag = &VaultStore::removeTag;
  s.writeTags = &writeTagsToFiles;

  s.calendarAuthorization = [] {
    const auto& hook = calendarHooks().authorization;
    return hook ? hook() : LibraryCalendarStatus::notDetermined;
  };
  s.upcoming = [](int limit, double within) {
    const auto& hook = calendarHooks().upcoming;
    return hook ? hook(limit, within) : QList<MeetingInfo>{};
  };
  s.requestCalendarAccess = [] {
    if (const auto& hook = calendarHooks().requestAccess) hook();
  };
  s.openCalendarPrivacySettings = [] {
    if (const auto& hook = calendarHooks().openPrivacySettings) hook();
  };
  s.chooseCalendarSource = &brevio::chooseCalendarSource;
  s.addCalendarSource = &ICalendarStore::addSource;

  s.exampleNote = []() -> std::optional<MeetingNote> {
    const auto& hook = welcomeNoteHooks().exampleNote;
    return hook ? hook() : std::nullopt;
  };
  s.setExampleEligibilityOnce = [](qsizetype count) {
    if (const auto& hook = welcomeNoteHooks().setEligibilityOnce) hook(count);
  };
  s.removeExample = [] {
    if (const auto& hook = welcomeNoteHooks().remove) hook();
  };
  s.agentStepDone = [] {
    const auto& hook = welcomeNoteHooks().agentStepDone;
    return hook ? hook() : true;
  };
  s.probeAgents = [] {
    if (const auto& hook = welcomeNoteHooks().probeAgents) hook();
  };

  s.heldAgentNote = [] { return AgentBridge::shared().heldNote(); };
  s.resetAgentSession = [] { AgentBridge::shared().resetLiveSession(); };
  return s;
}

}  // namespace brevio
