#pragma once

#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <memory>

namespace brevio::test {

// A fresh, empty UserDefaults::standard() for the scope.
class ScopedDefaults {
 public:
  ScopedDefaults()
      : m_defaults(std::make_unique<UserDefaults>(makeTempFolder(QStringLiteral("defaults")) +
                                                  QStringLiteral("/defaults.json"))) {
    UserDefaults::overrideStandard(m_defaults.get());
  }
  ~ScopedDefaults() { UserDefaults::overrideStandard(nullptr); }
  ScopedDefaults(const ScopedDefaults&) = delete;
  ScopedDefaults& operator=(const ScopedDefaults&) = delete;

  UserDefaults& operator*() { return *m_defaults; }
  UserDefaults* operator->() { return m_defaults.get(); }

 private:
  std::unique_ptr<UserDefaults> m_defaults;
};

}  // namespace brevio::test
