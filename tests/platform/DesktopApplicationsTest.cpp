// Applications from desktop entries of our own XDG folders, and the running
// applications behind a list of windows.
#include "platform/desktop/DesktopApplications.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <vector>

namespace brevio {
namespace {

class DesktopApplicationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldHome = qgetenv("XDG_DATA_HOME");
    m_oldDirs = qgetenv("XDG_DATA_DIRS");
    m_home = test::makeTempFolder(QStringLiteral("data-home"));
    m_system = test::makeTempFolder(QStringLiteral("data-system"));
    qputenv("XDG_DATA_HOME", m_home.toUtf8());
    qputenv("XDG_DATA_DIRS", m_system.toUtf8());
  }
  void TearDown() override {
    qputenv("XDG_DATA_HOME", m_oldHome);
    qputenv("XDG_DATA_DIRS", m_oldDirs);
  }
  static void write(const QString& folder, const QString& name, const QByteArray& keys) {
    QDir().mkpath(folder + QStringLiteral("/applications"));
    QFile file(folder + QStringLiteral("/applications/") + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\n" + keys);
  }

  QByteArray m_oldHome;
  QByteArray m_oldDirs;
  QString m_home;
  QString m_system;
};

TEST_F(DesktopApplicationsTest, ShownApplicationsAreListedAndTheUsersOwnEntryWins) {
  write(m_system, QStringLiteral("org.example.Editor.desktop"),
        "Name=Editor\nIcon=accessories-text-editor\nStartupWMClass=Gedit\n");
  write(m_system, QStringLiteral("mail.desktop"), "Name=Mail\n");
  write(m_system, QStringLiteral("helper.desktop"), "Name=Helper\nNoDisplay=true\n");
  write(m_system, QStringLiteral("broken.desktop"), "Icon=nothing\n");
  write(m_home, QStringLiteral("mail.desktop"), "Name=My Mail\nHidden=true\n");
  QFile link(m_system + QStringLiteral("/applications/link.desktop"));
  ASSERT_TRUE(link.open(QIODevice::WriteOnly));
  link.write("[Desktop Entry]\nType=Link\nName=Site\n");
  link.close();

  const QList<DesktopApplication> apps = DesktopApplications::installed();
  ASSERT_EQ(apps.size(), 1);  // the user hid Mail; helpers, links and nameless entries are no applications
  EXPECT_EQ(apps.first().desktopID, QStringLiteral("org.example.Editor"));
  EXPECT_EQ(apps.first().name, QStringLiteral("Editor"));
  EXPECT_EQ(apps.first().windowClass, QStringLiteral("Gedit"));
  EXPECT_EQ(apps.first().iconName, QStringLiteral("accessories-text-editor"));

  EXPECT_EQ(DesktopApplications::forWindowClass(QStringLiteral("gedit"), apps)->name, QStringLiteral("Editor"));
  EXPECT_EQ(DesktopApplications::forWindowClass(QStringLiteral("org.example.editor"), apps)->name,
            QStringLiteral("Editor"));
  EXPECT_FALSE(DesktopApplications::forWindowClass(QStringLiteral("Mail"), apps));
  EXPECT_FALSE(DesktopApplications::forWindowClass(QString(), apps));

  // An entry without StartupWMClass is known by its desktop id.
  write(m_home, QStringLiteral("xterm.desktop"), "Name=XTerm\n");
  EXPECT_EQ(DesktopApplications::readEntry(m_home + QStringLiteral("/applications/xterm.desktop"))->windowClass,
            QStringLiteral("xterm"));
}

// An application chosen from its desktop entry is known in its windows by
// the entry's id, its StartupWMClass or the program its Exec starts.
TEST_F(DesktopApplicationsTest, AListedApplicationIsKnownByItsDesktopIdClassOrProgram) {
  write(m_system, QStringLiteral("org.gnome.Terminal.desktop"), "Name=Terminal\nExec=gnome-terminal --window\n");
  write(m_system, QStringLiteral("firefox-esr.desktop"), "Name=Firefox\nExec=env MOZ_X=1 /usr/lib/firefox-esr/firefox-esr %u\n");
  write(m_system, QStringLiteral("code.desktop"), "Name=Code\nExec=/usr/share/code/code %F\nStartupWMClass=Code\n");
  const QList<DesktopApplication> apps = DesktopApplications::installed();
  struct Case {
    const char* listed;
    WindowProgram window;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"org.gnome.Terminal", {QStringLiteral("Gnome-terminal"), QStringLiteral("gnome-terminal-server"), {}}, true},
      {"firefox-esr", {QStringLiteral("Firefox-esr"), QStringLiteral("Navigator"), {}}, true},
      {"firefox-esr", {QStringLiteral("Browser"), QStringLiteral("main"), QStringLiteral("firefox-esr")}, true},
      {"Code", {QStringLiteral("Code"), QStringLiteral("code"), {}}, true},
      {"code", {QStringLiteral("Code"), QStringLiteral("code"), {}}, true},
      {"org.gnome.Terminal", {QStringLiteral("XTerm"), QStringLiteral("xterm"), QStringLiteral("xterm")}, false},
      {"unknown.app", {QStringLiteral("Other"), QStringLiteral("other"), QStringLiteral("other")}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DesktopApplications::windowIsOf(QString::fromLatin1(c.listed), c.window, apps), c.matches)
        << c.listed << " / " << c.window.windowClass.toStdString();
}

TEST_F(DesktopApplicationsTest, RunningApplicationsAreNamedOnceSortedAndLeaveUsOut) {
  write(m_system, QStringLiteral("editor.desktop"), "Name=editor pro\nIcon=edit\nStartupWMClass=Gedit\n");
  const QList<DesktopApplication> apps = DesktopApplications::installed();
  auto window = [](qint64 pid, const QString& windowClass) {
    DesktopWindow w;
    w.pid = pid;
    w.windowClass = windowClass;
    return w;
  };
  const QList<DesktopWindow> windows{window(10, QStringLiteral("Zeal")),   window(11, QStringLiteral("gedit")),
                                     window(12, QStringLiteral("Gedit")),  window(99, QStringLiteral("tavlin")),
                                     window(13, QString()),                window(14, QStringLiteral("Éclair")),
                                     window(15, QStringLiteral("Browser"))};
  // Names sort as the user's language does: É with the E's.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  const QList<RunningApplication> running = DesktopApplications::running(windows, apps, 99);
  QLocale::setDefault(before);
  QStringList names;
  for (const RunningApplication& app : running) names << app.name;
  EXPECT_EQ(names, (QStringList{QStringLiteral("Browser"), QStringLiteral("Éclair"), QStringLiteral("editor pro"),
                                QStringLiteral("Zeal")}));
  EXPECT_EQ(running.at(2).windowClass, QStringLiteral("gedit"));
  EXPECT_EQ(running.at(2).iconName, QStringLiteral("edit"));
  EXPECT_TRUE(running.at(0).iconName.isEmpty());
}

}  // namespace
}  // namespace brevio
