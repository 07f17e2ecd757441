#pragma once

#include <QString>

#include <optional>

namespace brevio {

// Whether the application starts when the user logs in. On this desktop the
// login item is an autostart entry that names the installed executable.
class LoginItem {
 public:
  enum class Status { NotRegistered, Enabled, Disabled, NotFound };

  virtual ~LoginItem() = default;

  virtual Status status() const = 0;
  // Each yields nullopt on success, else why it failed as a full sentence.
  virtual std::optional<QString> registerItem() = 0;
  virtual std::optional<QString> unregisterItem() = 0;

  static QString describe(Status status);

  // The autostart entry of this executable; replaceable for tests (nullptr restores).
  static LoginItem& standard();
  static void overrideStandard(LoginItem* item);
};

// The XDG autostart entry "$XDG_CONFIG_HOME/autostart/in.corvellan.Brevio.desktop".
// It counts as enabled while it is not hidden and the program it starts exists,
// so an entry left behind by a moved installation reads as not found.
class AutostartLoginItem final : public LoginItem {
 public:
  // Empty arguments stand for the standard entry path and this executable,
  // both resolved at every call.
  explicit AutostartLoginItem(QString entryPath = {}, QString executable = {});

  Status status() const override;
  std::optional<QString> registerItem() override;
  std::optional<QString> unregisterItem() override;

  static QString standardEntryPath();

 private:
  QString entryPath() const;
  QString executable() const;

  QString m_entryPath;
  QString m_executable;
};

}  // namespace brevio
