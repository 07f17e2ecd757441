#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPalette>
#include <QThread>
#include <QWidget>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "support/PrivateXServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace brevio::test {

// Runs `childTest` of this test program in a child process on an Xvfb of its
// own (xcb platform, `screen` like "1280x800x24") with `childVariable` set,
// so real windows, input regions and xdotool clicks can be checked while
// this process stays offscreen. The child saves its pictures into the folder
// named by `shotsVariable`, `shotsName` beside the test program (never the
// folder it was started from, which may be the source tree); they are copied
// to `teamFolder` when it exists.
inline void runChildUnderXvfb(const QString& childTest, const char* childVariable, const char* shotsVariable,
                              const QString& screen, const QString& shotsName, const QString& teamFolder) {
  if (const std::string missing = missingPrograms({{"xdotool", "xdotool"}}); !missing.empty()) FAIL() << missing;
  const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  auto stop = [](QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) process.kill();
    process.waitForFinished(3000);
  };

  const PrivateXServer server(screen);
  if (server.display.isEmpty()) FAIL() << server.problem();

  const QString shots = QCoreApplication::applicationDirPath() + QLatin1Char('/') + shotsName;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), server.display);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
  environment.insert(QString::fromLatin1(shotsVariable), shots);
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + childTest});
  ASSERT_TRUE(child.waitForStarted(5000));
  // Bounds only a child that hangs: a loaded machine may take minutes, and
  // the test runner's own limit is five.
  const bool finished = child.waitForFinished(270000);
  const QByteArray output = child.readAll();
  stop(child);
  ASSERT_TRUE(finished) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

  if (QDir(teamFolder).exists()) {
    for (const QString& name : QDir(shots).entryList({QStringLiteral("*.png")})) {
      QFile::remove(teamFolder + QLatin1Char('/') + name);
      QFile::copy(shots + QLatin1Char('/') + name, teamFolder + QLatin1Char('/') + name);
    }
  }
}

// The colour of the plain window the children put under a panel, so
// pictures and pixel checks can tell it from the panel's own.
inline const QColor kBelowColour(90, 120, 150);

// A plain window under the panel that counts the presses reaching it.
class BelowWindow : public QWidget {
 public:
  BelowWindow() {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kBelowColour);
    setPalette(colours);
  }
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Counts the mouse presses reaching any window of this process, so a test
// can wait for the X server to deliver a click, wherever it lands, before it
// looks at where it went.
class WindowPressCounter : public QObject {
 public:
  WindowPressCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~WindowPressCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  int presses = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) ++presses;
    return false;
  }
};

// Lets the X server and the event loop work for `ms` milliseconds.
inline void pumpEventsFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

}  // namespace brevio::test
