// Every test process runs in a private temporary HOME with its own XDG
// folders, so no test reads or writes the developer's real data, and with a
// QApplication on the offscreen platform for widget tests. Asked to
// (kRunAsOrdinaryUser), the process first gives up root, so the home, its
// temporary folder and every file a test makes are an ordinary user's and
// their modes count, as on a desktop. Nothing outside this machine is
// reached: tests serve what they need on loopback.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/MatrixPathsUnderTest.h"
#include "support/OutsideRefused.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace {

// A test process names the homes of the test processes it starts after its
// own, and removes them with its own as it ends: a child that was killed, or
// that gave up root's rights in a home root made, cannot remove its home.
constexpr char kParentHome[] = "BREVIO_TEST_PARENT_HOME";

QString homeTemplate() {
  const QString parent = qEnvironmentVariable(kParentHome);
  // Short base path: unix socket paths below it must stay under 108 bytes.
  return (parent.isEmpty() ? QStringLiteral("/tmp/brevio-test") : parent) + QStringLiteral("-XXXXXX");
}

void removeHomeAndChildHomes(const QString& home) {
  const QFileInfo info(home);
  const QStringList children = info.dir().entryList({info.fileName() + QStringLiteral("-*")},
                                                    QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QString& child : children) brevio::test::removeFolder(info.dir().filePath(child));
  brevio::test::removeFolder(home);
}

void pointEnvironmentAt(const QString& home, bool ordinaryUser) {
  const auto set = [](const char* name, const QString& value) {
    QDir().mkpath(value);
    qputenv(name, value.toLocal8Bit());
  };
  set("HOME", home);
  set("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
  set("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
  set("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
  set("XDG_RUNTIME_DIR", home + QStringLiteral("/run"));
  if (ordinaryUser) set("TMPDIR", home + QStringLiteral("/tmp"));
  QFile::setPermissions(home + QStringLiteral("/run"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Whether the command line holds `flag`, which it then no longer does.
bool takeFlag(int& argc, char** argv, const char* flag) {
  const auto end = argv + argc;
  const auto kept = std::remove_if(argv + 1, end, [flag](const char* arg) { return std::strcmp(arg, flag) == 0; });
  const bool found = kept != end;
  argc = static_cast<int>(kept - argv);
  argv[argc] = nullptr;
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (takeFlag(argc, argv, brevio::test::kBf16WithoutMatrixUnits) && !brevio::test::holdOneDnnBelowBf16MatrixUnits()) {
    std::fputs("oneDNN would not be held below its bf16 kernels.\n", stderr);
    return 5;
  }
  if (takeFlag(argc, argv, brevio::test::kSelfAttentionOnOpenBlas)) brevio::test::takeSelfAttentionOnOpenBlas();
  const bool ordinaryUser = takeFlag(argc, argv, brevio::test::kRunAsOrdinaryUser);
  if (ordinaryUser && !brevio::test::dropToAnOrdinaryUser()) {
    std::fputs("Could not become an ordinary user: run the tests as root or as that user.\n", stderr);
    return 4;
  }
  QTemporaryDir home(homeTemplate());
  if (!home.isValid()) return 3;
  home.setAutoRemove(false);
  qputenv(kParentHome, QFile::encodeName(home.path()));
  pointEnvironmentAt(home.path(), ordinaryUser);
  int result = 0;
  {
    QApplication app(argc, argv);
    brevio::test::refuseHostsOutsideThisMachine();
    testing::InitGoogleMock(&argc, argv);
    result = RUN_ALL_TESTS();
    // A child over a keyring that never answers leaves the keyring library's
    // threads mid-call; the libraries they use must not be torn down under
    // them. The home goes first: nothing removes it past _Exit.
    if (qEnvironmentVariableIsSet(brevio::test::kSkipExitHandlers)) {
      removeHomeAndChildHomes(home.path());
      std::fflush(nullptr);
      std::_Exit(result);
    }
  }
  removeHomeAndChildHomes(home.path());
  return result;
}
