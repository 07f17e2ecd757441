#include "platform/core/FileSafety.h"
#include "platform/core/ProcessRunner.h"
#include "platform/desktop/DesktopEntry.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(DesktopEntry, PathsStayOneArgumentWhateverTheyHold) {
  struct Case {
    QString path;
    QString stored;  // as it must appear in the file
  };
  const Case cases[] = {
      {QStringLiteral("/opt/Tavlin.app/bin/tavlin"), QStringLiteral("\"/opt/Tavlin.app/bin/tavlin\"")},
      {QStringLiteral("/home/a b/Applications/Tavlin.app/bin/tavlin"),
       QStringLiteral("\"/home/a b/Applications/Tavlin.app/bin/tavlin\"")},
      {QStringLiteral("/x/$(rm -rf ~)/tavlin"), QStringLiteral("\"/x/\\\\$(rm -rf ~)/tavlin\"")},
      {QStringLiteral("/x/`id`/tavlin"), QStringLiteral("\"/x/\\\\`id\\\\`/tavlin\"")},
      {QStringLiteral("/x/say \"hi\"/tavlin"), QStringLiteral("\"/x/say \\\\\"hi\\\\\"/tavlin\"")},
      {QStringLiteral("/x/back\\slash"), QStringLiteral("\"/x/back\\\\\\\\slash\"")},
      {QStringLiteral("/x/100%u/tavlin"), QStringLiteral("\"/x/100%%u/tavlin\"")},
      {QStringLiteral("/x/a;b|c&d>e<f*g?h#i'j~k/tavlin"), QStringLiteral("\"/x/a;b|c&d>e<f*g?h#i'j~k/tavlin\"")},
  };
  for (const Case& c : cases) {
    const std::optional<QString> stored = execArgument(c.path);
    ASSERT_TRUE(stored.has_value()) << c.path.toStdString();
    EXPECT_EQ(*stored, c.stored) << c.path.toStdString();
    EXPECT_EQ(execProgram(*stored + QStringLiteral(" %u")), c.path) << c.path.toStdString();
  }
}

TEST(DesktopEntry, RefusesControlCharactersAndBrokenQuoting) {
  EXPECT_FALSE(execArgument(QStringLiteral("/x/line\nbreak")).has_value());
  EXPECT_FALSE(execArgument(QStringLiteral("/x/tab\there")).has_value());
  EXPECT_FALSE(execProgram(QStringLiteral("\"/x/unclosed %u")).has_value());
  EXPECT_FALSE(execProgram(QStringLiteral("%u")).has_value());
  EXPECT_FALSE(execProgram(QString()).has_value());
  EXPECT_EQ(execProgram(QStringLiteral("/usr/bin/tavlin %u")), QStringLiteral("/usr/bin/tavlin"));
}

TEST(DesktopEntry, ReadsTheEntryGroupOnly) {
  const QString path = test::makeTempFolder() + QStringLiteral("/a.desktop");
  ASSERT_TRUE(writeFileAtomically(path,
                                  "# comment\n[Desktop Entry]\nName = Tavlin\nExec=\"/a b/c\" %u\n"
                                  "[Desktop Action new]\nExec=/other\n")
                  .ok);
  const auto keys = readDesktopEntry(path);
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->value(QStringLiteral("Name")), QStringLiteral("Tavlin"));
  EXPECT_EQ(execProgram(keys->value(QStringLiteral("Exec"))), QStringLiteral("/a b/c"));
  ASSERT_TRUE(writeFileAtomically(path, "[Other]\nExec=/x\n").ok);
  EXPECT_FALSE(readDesktopEntry(path).has_value());
}

// A reader we did not write: GLib's launcher must start exactly our program,
// with the link as one argument, whatever the folder's name holds.
TEST(DesktopEntry, ASystemLauncherStartsExactlyTheNamedProgram) {
  if (const std::string missing = test::missingPrograms({{"gio", "libglib2.0-bin"}}); !missing.empty()) FAIL() << missing;
  const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
  const QString root = test::makeTempFolder(QStringLiteral("launch"));
  const QString folder = root + QStringLiteral("/we ird$(touch ") + root + QStringLiteral("/INJECTED);`touch x` \"q\" \\back");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString program = folder + QStringLiteral("/tavlin");
  const QString record = root + QStringLiteral("/arguments");
  ASSERT_TRUE(writeFileAtomically(program, ("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record + ".part' && mv '" + record + ".part' '" + record + "'\n").toUtf8(), false).ok);
  QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  const std::optional<QString> exec = execArgument(program);
  ASSERT_TRUE(exec.has_value());
  const QString entry = root + QStringLiteral("/test.desktop");
  ASSERT_TRUE(writeFileAtomically(entry, desktopEntryText({{QStringLiteral("Type"), QStringLiteral("Application")},
                                                           {QStringLiteral("Name"), QStringLiteral("T")},
                                                           {QStringLiteral("Exec"), *exec + QStringLiteral(" %u")}}))
                  .ok);
  const QString link = QStringLiteral("tavlin://join?x=1 2;$(touch ") + root + QStringLiteral("/INJECTED2)");
  ProcessRequest request;
  request.program = gio;
  request.arguments = {QStringLiteral("launch"), entry, link};
  request.environment = cleanEnvironment({QStringLiteral("DBUS_SESSION_BUS_ADDRESS")});
  request.timeout = std::chrono::seconds(20);
  const ProcessResult result = ProcessRunner::system().run(request);
  ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();

  // The launched program runs on its own; wait for its record without sleeping.
  QFile file(record);
  for (int i = 0; i < 24000 && !(file.exists() && file.size() > 0); ++i) QThread::msleep(5);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the program never ran";
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(lines, (QStringList{program, link}));
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/INJECTED")));
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/INJECTED2")));
}

}  // namespace
}  // namespace brevio
