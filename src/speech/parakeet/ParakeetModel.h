#pragma once

#include "platform/core/SharedTask.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace brevio {

class ParakeetRecognizer;

// Whether Parakeet can be used right now: the install state of its model
// and whether the shared recognizer has it loaded and primed ("warm"). It
// installs the model when asked (download, verify, load, marker), warms it
// up, and reacts to the recognizer's load reports. Main thread.
class ParakeetModel : public QObject {
  Q_OBJECT

 public:
  // `Unavailable`: no Parakeet backend is registered (a process that wired
  // none); nothing is downloaded and the reason says so.
  enum class State { Downloading, Failed, NotInstalled, Verifying, Installed, Unavailable };

  struct Status {
    State state = State::NotInstalled;
    double progress = 0;  // Downloading
    QString message;      // Failed, Unavailable
    // Failed: the model hub answered that it has no such model (HTTP 404);
    // asking it again brings nothing, so nothing asks it by itself.
    bool notOffered = false;
    bool operator==(const Status&) const = default;
  };

  using InstalledCheck = std::function<bool()>;
  using WarmLoad = std::function<QCoro::Task<void>()>;
  using Installer = std::function<QCoro::Task<void>(std::function<void(double)> progress)>;

  static ParakeetModel& shared();
  // A model over given checks and actions (tests).
  ParakeetModel(InstalledCheck installedCheck, WarmLoad warmLoad, Installer installer,
                std::function<bool()> runtimeAvailable, QObject* parent = nullptr);

  State state() const { return m_status.state; }
  const Status& status() const { return m_status; }
  bool warm() const { return m_warm; }
  bool isInstalling() const { return m_installTask.has_value(); }
  bool isWarmingUp() const { return m_warmTask.has_value(); }

  void refresh();
  void warmUp();
  void update(std::optional<Status> status, std::optional<bool> warm);
  void installProgress(double fraction);
  void markWarm();
  void loadFailed(const QString& message);
  void recheckFiles();

  // The install of the shared model: download when the folder does not
  // verify, then load into the shared recognizer and write the marker.
  // States go to `model` (while it lives); the load goes to `recognizer`.
  static QCoro::Task<void> install(QPointer<ParakeetModel> model, ParakeetRecognizer* recognizer,
                                   std::function<void(double)> progress);

  // Installed and warm, for dictation's engine preference (any thread).
  static bool parakeetReady();
  // Asked whenever the state or the readiness changes (dictation's engine swap).
  static void setEngineSwapHook(std::function<void()> hook);

 Q_SIGNALS:
  void stateChanged();
  void warmChanged();

 private:
  static QCoro::Task<Unit> installBody(QPointer<ParakeetModel> model);
  static QCoro::Task<Unit> warmBody(QPointer<ParakeetModel> model);

  InstalledCheck m_installedCheck;
  WarmLoad m_warmLoad;
  Installer m_installer;
  std::function<bool()> m_runtimeAvailable;
  Status m_status;
  bool m_warm = false;
  std::optional<SharedTask<Unit>> m_installTask;
  std::optional<SharedTask<Unit>> m_warmTask;
};

}  // namespace brevio
