#include "app/BundleRenameMigration.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using M = BundleRenameMigration;

QString fakeBundle(const QString& name, const QString& folder) {
  QString error;
  const QString path = M::makeFakeBundle(name, folder, &error);
  EXPECT_FALSE(path.isEmpty()) << error.toStdString();
  return path;
}

TEST(Migration, RenameGuardsDecideInOrder) {
  const QString apps = test::makeTempFolder(QStringLiteral("apps"));
  const QString elsewhere = test::makeTempFolder(QStringLiteral("downloads"));
  struct Case {
    QString bundle;
    QStringList arguments;
    QString expected;
  };
  const Case cases[] = {
      {fakeBundle(QStringLiteral("brevio.app"), apps), {},
       QStringLiteral("skipped — bundle is named brevio.app, not one of Brevio.app / Brevio Notes.app")},
      {fakeBundle(QStringLiteral("Brevio.app "), apps), {},
       QStringLiteral("skipped — bundle is named Brevio.app , not one of Brevio.app / Brevio Notes.app")},
      {fakeBundle(QStringLiteral("Brevio.app"), apps), {QStringLiteral("/x/Brevio"), QStringLiteral("--mcp")},
       QStringLiteral("skipped — launched with flags — harness run")},
      {fakeBundle(QStringLiteral("Brevio.app"), elsewhere), {},
       QStringLiteral("skipped — parent ") + elsewhere + QStringLiteral(" is not an Applications folder")},
  };
  for (const Case& c : cases) EXPECT_EQ(M::describe(M::rename(c.bundle, {apps}, c.arguments)), c.expected);
  // The executable path itself is never taken for a flag.
  EXPECT_EQ(M::describe(M::rename(apps + QStringLiteral("/Brevio.app"), {apps}, {QStringLiteral("--odd-exe")})),
            QStringLiteral("renamed → ") + apps + QStringLiteral("/Tavlin.app"));
  EXPECT_TRUE(QFileInfo::exists(apps + QStringLiteral("/Tavlin.app/Contents/MacOS/Brevio")));
}

TEST(Migration, SelfTestPassesWithTheRealRename) {
  QString output;
  QTextStream out(&output);
  EXPECT_EQ(M::runSelfTest(&M::rename, out, QStringLiteral("/usr/bin/tavlin")), 0);
  EXPECT_TRUE(output.startsWith(QStringLiteral("brevio migration selftest — /usr/bin/tavlin\n")));
  EXPECT_TRUE(output.endsWith(QStringLiteral("\nmigration selftest: PASS (7 probes ran)\n"))) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("\n  --mcp: skipped — launched with flags — harness run\n")));
}

TEST(Migration, SelfTestReportsEveryFailureOfABrokenRename) {
  // A rename that ignores flags and folders: moves whatever it is given.
  const M::RenameFunction careless = [](const QString& bundle, const QStringList&, const QStringList&) -> M::Outcome {
    const QString target = QFileInfo(bundle).path() + QStringLiteral("/Tavlin.app");
    if (QFileInfo::exists(target)) return M::Skipped{QStringLiteral("exists")};
    QDir().rename(bundle, target);
    return M::Renamed{target};
  };
  QString output;
  QTextStream out(&output);
  EXPECT_EQ(M::runSelfTest(careless, out, QString()), 1);
  EXPECT_TRUE(output.startsWith(QStringLiteral("brevio migration selftest — ?\n")));
  const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const QString verdict = [&] {
    for (const QString& line : lines)
      if (line.startsWith(QStringLiteral("migration selftest: "))) return line;
    return QString();
  }();
  EXPECT_TRUE(verdict.startsWith(QStringLiteral("migration selftest: FAIL (wrong-name probe: renamed → "))) << verdict.toStdString();
  const qsizetype also = lines.filter(QRegularExpression(QStringLiteral("^  also: "))).size();
  EXPECT_TRUE(verdict.endsWith(QStringLiteral("; +%1 more)").arg(also))) << verdict.toStdString();
  EXPECT_GE(also, 5);
  EXPECT_FALSE(output.contains(QStringLiteral("PASS")));
}

}  // namespace
}  // namespace brevio
