#pragma once

#include <QString>
#include <QStringList>

#include <functional>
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

  static const QStringList& legacyBundleNames();
  static QString currentBundleName();
  // The folders an installation may be renamed in: "/opt", then "~/Applications".
  static QStringList applicationsFolders();

  // Moves the install folder to its current name when every guard passes.
  static Outcome rename(const QString& bundlePath, const QStringList& applicationsFolders,
                        const QStringList& arguments);
  static QString describe(const Outcome& outcome);

  static void reregisterLoginItemIfNeeded();
  // True when this process relaunches from the renamed folder: the launch ends.
  static bool runIfNeeded(const QStringList& arguments);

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
