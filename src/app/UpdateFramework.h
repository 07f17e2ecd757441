#pragma once

#include "app/UpdateFeed.h"

#include <QString>

#include <functional>
#include <optional>

namespace brevio {

// The questions the update framework asks its owner before it relaunches into
// an installed update. Called on the main thread.
class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;
  // The update is installed once `install` runs; answering true keeps the
  // block for later, false lets the framework install and relaunch now.
  virtual bool postponeRelaunch(const UpdateItem& item, std::function<void()> install) = 0;
};

// The questions the framework asks about showing its windows. Main thread.
class UserDriverDelegate {
 public:
  virtual ~UserDriverDelegate() = default;
  // Whether an update found by a scheduled check may wait, unshown, until the
  // user asks for it.
  virtual bool supportsGentleScheduledUpdateReminders() const = 0;
  // Whether the framework shows an update found by a scheduled check itself.
  virtual bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) = 0;
  // Right before an update is shown; `handleShowingUpdate` is whether the
  // framework shows it.
  virtual void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item) = 0;
  virtual void modalAlertWillShow() = 0;
  virtual void modalAlertDidShow() = 0;
  // The check, download or install that was under way is over.
  virtual void updateSessionWillFinish() = 0;
};

// A software-update framework: it reads the update feed on its own schedule
// once started, downloads, verifies and installs, shows its own windows and
// relaunches. Main thread only.
class UpdateFramework {
 public:
  virtual ~UpdateFramework() = default;
  // Starts the scheduled checks. Returns the reason, a sentence the user can
  // read, when the framework cannot start.
  virtual std::optional<QString> start() = 0;
  // False while a check, download or install is already under way.
  virtual bool canCheckForUpdates() const = 0;
  // A check the user asked for: the framework shows what it finds, also when
  // nothing is newer, and presents an update it found earlier and held back.
  virtual void checkForUpdates() = 0;
  // Whether this install can update itself without the user.
  virtual bool allowsAutomaticUpdates() const = 0;
  virtual bool automaticallyDownloadsUpdates() const = 0;
  virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
};

}  // namespace brevio
