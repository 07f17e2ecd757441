#pragma once

#include "app/ExecutableInstall.h"
#include "app/UpdateFramework.h"
#include "platform/core/Clock.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace brevio {

// Settings of the update feed: its address, and whether updates download on
// their own and install when Tavlin quits. "updatePublicEDKey" is no longer
// read: a setting anyone can write must not choose who may sign updates.
inline constexpr char kUpdateFeedURLKey[] = "updateFeedURL";
inline constexpr char kUpdatePublicKeyKey[] = "updatePublicEDKey";
inline constexpr char kUpdateAutomaticallyDownloadsKey[] = "updateAutomaticallyDownloads";

// The base64 ed25519 public key every download must be signed with. It ships
// with the build as install data, share/Brevio/update-signing-key.pub beside
// the executable's bin folder; empty when the build carries none.
QByteArray installedUpdateKey(const QString& executablePath);

// The framework's own windows. Each call is one modal window.
class UpdateWindows {
 public:
  enum class Choice { Install, Later };
  virtual ~UpdateWindows() = default;
  virtual Choice offerUpdate(const UpdateItem& item, const QString& runningVersion) = 0;
  // For installs that the package manager updates.
  virtual void announceUpdate(const UpdateItem& item, const QString& runningVersion) = 0;
  virtual void showUpToDate(const QString& runningVersion) = 0;
  virtual void showError(const QString& message) = 0;

  // Message boxes raised above other windows.
  static std::unique_ptr<UpdateWindows> dialogs();
};

// The update framework over our own feed: checks the feed on a schedule (on
// the shared Clock) and on request, downloads the newer executable, installs
// it only when its ed25519 signature verifies, and relaunches. An install the
// package manager owns is told about updates, never changed.
class FeedUpdateFramework final : public QObject, public UpdateFramework {
  Q_OBJECT

 public:
  static constexpr Milliseconds kFirstCheckDelay{std::chrono::minutes(5)};
  static constexpr Milliseconds kCheckInterval{std::chrono::hours(24)};
  static constexpr qint64 kMaxFeedBytes = 4 * 1024 * 1024;
  static constexpr qint64 kMaxDownloadBytes = qint64(1) << 30;

  FeedUpdateFramework(UpdaterDelegate& updaterDelegate, UserDriverDelegate& userDriver, QObject* parent = nullptr);
  ~FeedUpdateFramework() override;

  // Collaborators the application leaves as they are and tests replace.
  std::unique_ptr<UpdateWindows> windows;
  ExecutableInstall install;
  QString runningVersion;
  // The key of this build (installedUpdateKey()).
  QByteArray updateKey;
  // Starts the installed executable anew and ends this process.
  std::function<void(const QString& executablePath)> relaunch;
  std::function<bool()> applicationHasFocus;

  std::optional<QString> start() override;
  bool canCheckForUpdates() const override;
  void checkForUpdates() override;
  bool allowsAutomaticUpdates() const override;
  bool automaticallyDownloadsUpdates() const override;
  void setAutomaticallyDownloadsUpdates(bool on) override;

  // One check as the schedule runs it; finished when the session is idle or
  // waiting for the user.
  QCoro::Task<void> runScheduledCheck();
  // One check as the user's request runs it.
  QCoro::Task<void> runUserCheck();
  // An update that waits (downloaded in the background, or held back for a
  // recording) is installed as Tavlin quits, without a relaunch.
  void installWaitingUpdateAtQuit();

  // The update found and not yet installed or dismissed.
  std::optional<UpdateItem> foundUpdate() const { return m_found; }
  bool isStaged() const { return m_staged; }

 private:
  enum class Phase { Idle, Working, Waiting, AwaitingRelaunch };

  QCoro::Task<void> runCheck(bool userInitiated);
  QCoro::Task<void> present(UpdateItem item);
  QCoro::Task<std::optional<QString>> downloadAndStage(UpdateItem item);
  QCoro::Task<std::variant<QByteArray, QString>> fetch(QUrl url, qint64 limit);
  void installAndRelaunch(const UpdateItem& item);
  std::optional<QString> installStaged(const UpdateItem& item);
  void finishSession();
  void showModal(const std::function<void()>& show);
  void showError(const QString& message);
  QByteArray publicKey() const;

  UpdaterDelegate& m_updaterDelegate;
  UserDriverDelegate& m_userDriver;
  std::unique_ptr<QNetworkAccessManager> m_network;
  std::unique_ptr<ClockTimer> m_schedule;
  bool m_started = false;
  Phase m_phase = Phase::Idle;
  std::optional<UpdateItem> m_found;
  bool m_staged = false;
};

}  // namespace brevio
