// The self-test of the legacy-name rename: five probes over fake install
// folders in a temporary folder, never touching a real installation.

#include "app/BundleRenameMigration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QUuid>

#include <cstdio>
#include <stdexcept>

namespace brevio {
namespace {

using Outcome = BundleRenameMigration::Outcome;
using Rename = BundleRenameMigration::RenameFunction;

struct FixtureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Probes {
 public:
  Probes(const Rename& rename, QTextStream& out) : m_rename(rename), m_out(out) {}

  void line(const QString& text) {
    m_out << text << '\n';
    m_out.flush();
  }

  QString bundle(const QString& name, const QString& folder) {
    QString error;
    const QString path = BundleRenameMigration::makeFakeBundle(name, folder, &error);
    if (path.isEmpty()) throw FixtureError(error.toStdString());
    return path;
  }

  static bool exists(const QString& path) { return QFileInfo::exists(path); }
  static bool isSkip(const Outcome& outcome) { return std::holds_alternative<BundleRenameMigration::Skipped>(outcome); }
  static QString describe(const Outcome& outcome) { return BundleRenameMigration::describe(outcome); }

  QStringList renameProbe(const QString& folder) {
    QStringList failures;
    line(QString());
    line(QStringLiteral("[rename probe] a fake Brevio Notes.app in a temp Applications folder"));
    const QString legacy = bundle(QStringLiteral("Brevio Notes.app"), folder);
    const QString target = QDir::cleanPath(folder + QStringLiteral("/Tavlin.app"));

    const Outcome first = m_rename(legacy, {folder}, {});
    line(QStringLiteral("  1st run:           ") + describe(first));
    const auto* renamed = std::get_if<BundleRenameMigration::Renamed>(&first);
    if (!renamed || renamed->newPath != target) {
      failures << QStringLiteral("rename probe: expected .renamed(") + target + QStringLiteral("), got ") +
                      describe(first);
      return failures;
    }
    if (exists(legacy)) failures << QStringLiteral("rename probe: Brevio Notes.app still exists");
    const QString binary = target + QStringLiteral("/Contents/MacOS/Brevio");
    if (!exists(binary))
      failures << QStringLiteral("rename probe: bundle contents did not survive the move (") + binary +
                      QStringLiteral(")");
    line(QStringLiteral("  binary moved with it: ") + (exists(binary) ? QStringLiteral("true") : QStringLiteral("false")));

    const Outcome second = m_rename(legacy, {folder}, {});
    line(QStringLiteral("  2nd run (same URL): ") + describe(second));
    if (!isSkip(second))
      failures << QStringLiteral("rename probe: second run was ") + describe(second) + QStringLiteral(", expected a skip");

    const Outcome next = m_rename(target, {folder}, {});
    line(QStringLiteral("  next launch (new URL): ") + describe(next));
    if (!isSkip(next))
      failures << QStringLiteral("rename probe: migrated bundle was ") + describe(next) +
                      QStringLiteral(", expected a skip");

    bundle(QStringLiteral("Brevio Notes.app"), folder);
    const Outcome collision = m_rename(legacy, {folder}, {});
    line(QStringLiteral("  target exists:      ") + describe(collision));
    if (!isSkip(collision))
      failures << QStringLiteral("rename probe: collision was ") + describe(collision) +
                      QStringLiteral(", expected a skip");
    if (!exists(legacy)) failures << QStringLiteral("rename probe: collision run moved Brevio Notes.app anyway");
    return failures;
  }

  QStringList skipProbe(const QString& heading, const QString& prefix, const QString& name, const QString& folder,
                        const QStringList& applicationsFolders, const QString& movedText) {
    QStringList failures;
    line(QString());
    line(heading);
    const QString path = bundle(name, folder);
    const Outcome outcome = m_rename(path, applicationsFolders, {});
    line(QStringLiteral("  outcome:           ") + describe(outcome));
    if (!isSkip(outcome)) failures << prefix + describe(outcome) + QStringLiteral(", expected a skip");
    if (!exists(path)) failures << movedText;
    return failures;
  }

  QStringList flagsProbe(const QString& folder) {
    QStringList failures;
    line(QString());
    line(QStringLiteral("[flags probe] a flagged launch (--selftest/--mcp/--repro-…) must be skipped"));
    const QString legacy = bundle(QStringLiteral("Brevio Notes.app"), folder);
    const QList<QStringList> flagLists = {
        {QStringLiteral("Brevio"), QStringLiteral("--selftest"), QStringLiteral("migration")},
        {QStringLiteral("Brevio"), QStringLiteral("--mcp")},
        {QStringLiteral("Brevio"), QStringLiteral("--repro-library")},
    };
    for (const QStringList& arguments : flagLists) {
      const Outcome outcome = m_rename(legacy, {folder}, arguments);
      line(QStringLiteral("  ") + arguments.mid(1).join(QLatin1Char(' ')) + QStringLiteral(": ") + describe(outcome));
      if (!isSkip(outcome)) {
        QStringList quoted;
        for (const QString& argument : arguments) quoted << QLatin1Char('"') + argument + QLatin1Char('"');
        failures << QStringLiteral("flags probe: [") + quoted.join(QStringLiteral(", ")) + QStringLiteral("] gave ") +
                        describe(outcome) + QStringLiteral(", expected a skip");
      }
    }
    if (!exists(legacy)) failures << QStringLiteral("flags probe: a flagged run moved the bundle");
    return failures;
  }

 private:
  const Rename& m_rename;
  QTextStream& m_out;
};

}  // namespace

QString BundleRenameMigration::makeFakeBundle(const QString& name, const QString& folder, QString* error) {
  const QString bundle = QDir::cleanPath(folder + QLatin1Char('/') + name);
  if (!QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"))) {
    if (error) *error = QStringLiteral("could not create ") + bundle + QStringLiteral("/Contents/MacOS");
    return {};
  }
  const std::pair<const char*, QByteArray> files[] = {{"/Contents/MacOS/Brevio", "binary"},
                                                      {"/Contents/Info.plist", "plist"}};
  for (const auto& [relative, bytes] : files) {
    QFile file(bundle + QLatin1String(relative));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
      if (error) *error = file.errorString();
      return {};
    }
  }
  return bundle;
}

int BundleRenameMigration::runSelfTest(const RenameFunction& renameFunction, QTextStream& out,
                                       const QString& executablePath) {
  Probes probes(renameFunction, out);
  probes.line(QStringLiteral("brevio migration selftest — ") +
              (executablePath.isEmpty() ? QStringLiteral("?") : executablePath));
  const QString root = QDir::tempPath() + QStringLiteral("/brevio-migration-selftest-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  const auto folder = [&](const char* name) { return root + QLatin1Char('/') + QLatin1String(name); };

  QStringList failures;
  try {
    failures += probes.renameProbe(folder("rename"));
    failures += probes.skipProbe(QStringLiteral("[wrong-name probe] Something.app must never be renamed"),
                                 QStringLiteral("wrong-name probe: "), QStringLiteral("Something.app"),
                                 folder("wrong-name"), {folder("wrong-name")},
                                 QStringLiteral("wrong-name probe: Something.app was moved"));
    const QString translocated = folder("translocated") + QStringLiteral("/AppTranslocation/D3ADB33F/d");
    failures += probes.skipProbe(
        QStringLiteral("[translocation probe] a path under /AppTranslocation/ must be skipped"),
        QStringLiteral("translocation probe: "), QStringLiteral("Brevio Notes.app"), translocated, {translocated},
        QStringLiteral("translocation probe: the translocated bundle was moved"));
    failures += probes.flagsProbe(folder("flags"));
    failures += probes.skipProbe(
        QStringLiteral("[parent probe] outside /Applications and ~/Applications nothing moves"),
        QStringLiteral("parent probe: "), QStringLiteral("Brevio Notes.app"), folder("foreign"),
        applicationsFolders(), QStringLiteral("parent probe: a bundle outside Applications was moved"));
  } catch (const FixtureError& error) {
    failures << QStringLiteral("selftest could not set up its fixtures: ") + QString::fromStdString(error.what());
  }
  QDir(root).removeRecursively();

  probes.line(QString());
  if (!failures.isEmpty()) {
    QString verdict = QStringLiteral("migration selftest: FAIL (") + failures.first();
    if (failures.size() >= 2) verdict += QStringLiteral("; +%1 more").arg(failures.size() - 1);
    probes.line(verdict + QLatin1Char(')'));
    for (qsizetype i = 1; i < failures.size(); ++i) probes.line(QStringLiteral("  also: ") + failures.at(i));
    return 1;
  }
  probes.line(QStringLiteral("migration selftest: PASS (7 probes ran)"));
  return 0;
}

int BundleRenameMigration::runSelfTest() {
  QTextStream out(stdout);
  const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return runSelfTest(&BundleRenameMigration::rename, out, executable);
}

}  // namespace brevio
