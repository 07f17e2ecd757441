#pragma once

#include <QString>
#include <QStringList>

#include <QList>

#include <functional>
#include <optional>
#include <variant>

class QTextStream;

namespace brevio {

// Brings an installation that still carries a legacy folder name ("Brevio.app",
// "Brevio Notes.app") onto the current name ("Tavlin.app"). On this platform
// the install folder stands where a bundle would.
class BundleRenameMigration {
 public:
  struct Skipped {
    QString reason;
    bool operator==(const Skipped&) const = default;
  };
  struct Renamed {
    QString newPath;
    bool operator==(const Renamed&) const = default;
  };
  struct Failed {
    QString error;
    bool operator==(const Failed&) const = default;
  };
  using Outcome = std::variant<Skipped, Renamed, Failed>;

  // What a launch does about other copies of this application.
  struct NoDuplicate {
    bool operator==(const NoDuplicate&) const = default;
  };
  struct TrashLegacy {
    QStringList bundlePaths;  // legacy-named copies, in search order
    bool operator==(const TrashLegacy&) const = default;
  };
  struct HandOver {
    QString bundlePath;  // the current-named copy this launch hands over to
    bool operator==(const HandOver&) const = default;
  };
  using DuplicateAction = std::variant<NoDuplicate, TrashLegacy, HandOver>;

  // What an install folder says about itself, from "share/Brevio/bundle-info.json".
  struct BundleInfo {
    std::optional<QString> identifier;
    std::optional<qint64> build;
  };

  // The running copy, read once per launch.
  struct RunningCopy {
    QString bundlePath;
    QString identifier;
    qint64 build = 0;
    QString executable;          // the running program's file ("/proc/self/exe")
    QString executableInBundle;  // where installs keep the executable, e.g. "bin/tavlin"
    QStringList arguments;

    static RunningCopy current(const QStringList& arguments);
    QString installedExecutable(const QString& bundlePath) const;
  };

  // Another running copy of this application; its bundle path is empty when
  // it cannot be told.
  struct RunningApplication {
    qint64 pid = 0;
    QString bundlePath;
  };

  // The effects on the outside world, replaceable in tests. Errors come back
  // as text; nullopt is success.
  struct Services {
    std::function<QList<RunningApplication>()> runningApplications;  // this copy included
    std::function<bool(qint64 pid)> isTerminated;
    std::function<void(qint64 pid)> terminate;  // asks; nothing waits for it
    std::function<std::optional<QString>(const QString& path)> moveToTrash;
    // Points the launcher entry (and with it tavlin: links) at this executable.
    std::function<void(const QString& executable)> registerLocation;
    std::function<std::optional<QString>(const QString& program, const QStringList& arguments)> startDetached;
    std::function<void()> requestQuit;

    static Services system();
  };
  static Services& services();

  static constexpr char kPendingLoginItemKey[] = "pendingLoginItemReregisterAfterRename";
  static const QList<int>& trashRetryDelaysSeconds();

  static const QStringList& legacyBundleNames();
  static QString currentBundleName();
  // The folders an installation may be renamed in: "/opt", then "~/Applications".
  static QStringList applicationsFolders();

  // Moves the install folder to its current name when every guard passes.
  static Outcome rename(const QString& bundlePath, const QStringList& applicationsFolders,
                        const QStringList& arguments);
  static QString describe(const Outcome& outcome);

  static BundleInfo bundleInfo(const QString& bundlePath);
  // A whole decimal integer with an optional sign, in the signed 64-bit range.
  static std::optional<qint64> parseBuild(const QString& text);
  // The same program: both files readable and equal in content. A version
  // text can be copied into any folder; the executable itself cannot be faked.
  static bool isSameProgram(const QString& candidateExecutable, const QString& ownExecutable);

  static DuplicateAction duplicateAction(const RunningCopy& self, const QStringList& applicationsFolders);

  // Asks running legacy copies to quit (first attempt only), trashes the idle
  // ones and tries the busy ones again later on the shared clock.
  static void trashLegacyCopies(const QStringList& bundlePaths, const RunningCopy& self, int attempt);
  struct TrashPass {
    QStringList trashed;
    QStringList busy;
  };
  static TrashPass trashIdleCopies(const QStringList& bundlePaths, const QString& identifier,
                                   const QList<RunningApplication>& running);
  static bool isRunning(const QString& bundlePath, const QList<RunningApplication>& running);

  // Starts the copy in `bundlePath` with this launch's arguments and asks this
  // one to quit; false when it could not be started.
  static bool relaunch(const QString& bundlePath, const RunningCopy& self);

  static void reregisterLoginItemIfNeeded();
  // True when this process hands over or relaunches from the renamed folder
  // and has asked to quit: the launch ends.
  static bool runIfNeeded(const QStringList& arguments);
  static bool runIfNeeded(const RunningCopy& self, const QStringList& applicationsFolders);

  static bool isSelfTestRequested(const QStringList& arguments);
  // Runs the self-test, printing to standard output; yields the exit status.
  static int runSelfTest();

  // The self-test with an injectable rename and output, for tests of the test.
  using RenameFunction = std::function<Outcome(const QString&, const QStringList&, const QStringList&)>;
  static int runSelfTest(const RenameFunction& renameFunction, QTextStream& out, const QString& executablePath);

  // A fake install folder with the bundle's inner layout, for the self-test.
  static QString makeFakeBundle(const QString& name, const QString& folder, QString* error);
};

}  // namespace brevio
