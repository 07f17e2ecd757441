#pragma once

#include "app/UpdateFramework.h"

namespace brevio::test {

// An update framework that does what the test says and remembers what it
// was asked. The delegates it was created with let the test play the
// framework's callbacks.
class FakeUpdateFramework final : public UpdateFramework {
 public:
  FakeUpdateFramework(UpdaterDelegate& updater, UserDriverDelegate& driver)
      : updaterDelegate(updater), userDriver(driver) {}

  std::optional<QString> start() override {
    ++starts;
    return startError;
  }
  bool canCheckForUpdates() const override { return canCheck; }
  void checkForUpdates() override { ++userChecks; }
  bool allowsAutomaticUpdates() const override { return true; }
  bool automaticallyDownloadsUpdates() const override { return automaticDownloads; }
  void setAutomaticallyDownloadsUpdates(bool on) override { automaticDownloads = on; }

  UpdaterDelegate& updaterDelegate;
  UserDriverDelegate& userDriver;
  std::optional<QString> startError;
  bool canCheck = true;
  bool automaticDownloads = false;
  int starts = 0;
  int userChecks = 0;
};

}  // namespace brevio::test
