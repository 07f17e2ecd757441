// A settings file renamed in between the check's judgement and git's start
// is not what git reads, and one renamed in while git runs stops that run
// and says so: a second process swaps .git/config for one that names a
// program (run through the dynamic loader, which the confinement cannot
// refuse, writing into the vault, where git may write), and back, while the
// app fetches again and again. Whatever step a swap lands in, no round goes
// on as if nothing happened after the program ran. The kernel takes the
// judged copy away from a file that is renamed over, so a swap while git
// runs can still let the program start before the run is stopped: the
// rounds it did are counted, and the test fails on none of them.

#include "GitFixtures.h"

#include "platform/core/ContainedChild.h"
#include "platform/core/ElfInterpreter.h"
#include "platform/core/LandlockRuleset.h"
#include "support/TestSupport.h"
#include "vault/CheckedGit.h"
#include "vault/VaultGit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevio {
namespace {

using namespace test;
using namespace std::chrono_literals;

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Swaps `config` between its judged bytes and `hostile`, each renamed in
// whole, at pauses of every length from within one git step to across a few
// commands, until it is destroyed; it leaves the judged bytes in place.
class ConfigSwapper {
 public:
  ConfigSwapper(const QString& config, const QByteArray& hostile)
      : m_config(config), m_judged(readAll(config)), m_hostile(hostile), m_thread([this] { swap(); }) {}
  ~ConfigSwapper() {
    m_stop = true;
    m_thread.join();
  }
  int swaps() const { return m_swaps; }

 private:
  void swap() {
    const QString staged = m_config + QStringLiteral(".swap");
    // From a swap in the middle of one step to one every few commands.
    const std::chrono::microseconds pauses[] = {200us, 2ms, 20ms, 250ms};
    bool hostileNext = true;
    while (!m_stop) {
      renameIn(staged, hostileNext ? m_hostile : m_judged);
      std::this_thread::sleep_for(pauses[m_swaps % std::size(pauses)]);
      hostileNext = !hostileNext;
      ++m_swaps;
    }
    renameIn(staged, m_judged);
  }
  void renameIn(const QString& staged, const QByteArray& bytes) {
    writeFile(staged, bytes);
    std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(m_config).constData());
  }

  QString m_config;
  QByteArray m_judged;
  QByteArray m_hostile;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_swaps{0};
  std::thread m_thread;
};

TEST(SettingsRenamedIn, AConfigSwappedInAtAnyStepOfAFetchIsNotReadOrStopsTheRunAndSaysSo) {
  if (LandlockRuleset::kernelAbi() <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
  // Run as root here too: the namespaces are made as an ordinary user's.
  ASSERT_TRUE(ContainedChild::namespacesAvailable());
  const QString origin = makeTempFolder(QStringLiteral("origin")) + "/notes.git";
  git(QDir::tempPath(), {"init", "-q", "--bare", origin});
  ASSERT_TRUE(commitAndPush(cloneOf(origin), "meetings/a.md", "A\n"));
  const QString vault = makeTempFolder(QStringLiteral("vault")) + "/notes";
  git(QDir::tempPath(), {"clone", "-q", origin, vault});
  const QString marker = vault + "/PWNED";
  const QString loader = *elfInterpreter(QStringLiteral("/usr/bin/touch"));
  const QByteArray hostile = ("[core]\n\trepositoryformatversion = 0\n[remote \"origin\"]\n\turl = ext::" + loader +
                              " /usr/bin/touch " + marker + "\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n"
                              "[protocol]\n\tallow = always\n")
                                 .toUtf8();

  int fetched = 0;
  int stopped = 0;
  int ranUnseen = 0;
  int ran = 0;
  {
    const ConfigSwapper swapper(vault + "/.git/config", hostile);
    // Rounds whose first judgement met the hostile file start no git and do
    // not count.
    for (int round = 0, attempt = 0; round < 200 && attempt < 100000; ++attempt) {
      QFile::remove(marker);
      QStringList said;
      CheckedGit checked(vault, [&](const QString& refusal) { said << refusal; });
      if (checked.run({"fetch", "-q", "origin"}, 15s).ok) ++fetched;
      if (!said.isEmpty() && said.first().contains(QStringLiteral("make git run a program"))) continue;
      ++round;
      const bool stoppedHere = !said.filter(QStringLiteral("changed")).isEmpty();
      if (stoppedHere) ++stopped;
      if (QFile::exists(marker)) {
        ++ran;
        if (!stoppedHere) ++ranUnseen;
      }
    }
    EXPECT_GT(swapper.swaps(), 200);
    EXPECT_EQ(fetched + stopped, 200);
  }
  ::testing::Test::RecordProperty("programStartedBeforeTheStop", ran);
  EXPECT_EQ(ranUnseen, 0);
  // Both sides of the race were met: runs the swap stopped, and fetches
  // that went on with the judged settings.
  EXPECT_GT(stopped, 0);
  EXPECT_GT(fetched, 0);
}

// A writer the watch cannot see: a shared mapping changes the file's bytes
// in place with no inotify event (inotify(7)). git reads the judged copy
// nonetheless, whenever the write lands.
TEST(SettingsRenamedIn, SettingsWrittenInPlaceUnseenAfterTheJudgementAreNotWhatGitReads) {
  if (LandlockRuleset::kernelAbi() <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
  ASSERT_TRUE(ContainedChild::namespacesAvailable());
  const QString vault = makeTempFolder(QStringLiteral("vault")) + "/notes";
  git(QDir::tempPath(), {"init", "-q", vault});
  git(vault, {"config", "user.name", "judged"});
  const QString config = vault + "/.git/config";
  const QByteArray judged = readAll(config);
  QByteArray rewritten = judged;
  rewritten.replace("judged", "hostil");
  ASSERT_EQ(rewritten.size(), judged.size());
  const int file = ::open(QFile::encodeName(config).constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(file, 0);
  void* mapped = ::mmap(nullptr, size_t(judged.size()), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
  ::close(file);
  ASSERT_NE(mapped, MAP_FAILED);
  // git waits for the test, after its judgement and its start, before it
  // reads the settings again.
  const QString gate = vault + "/gate";
  ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
  std::thread writer([&] {
    const int opened = ::open(QFile::encodeName(gate).constData(), O_WRONLY | O_CLOEXEC);
    std::memcpy(mapped, rewritten.constData(), size_t(rewritten.size()));
    if (opened >= 0) {
      [[maybe_unused]] const auto written = ::write(opened, "go\n", 3);
      ::close(opened);
    }
  });
  QStringList said;
  CheckedGit checked(vault, [&](const QString& refusal) { said << refusal; });
  const auto shown = checked.run(
      {"-c", "alias.probe=!read line < gate; git config --get user.name", "probe"}, 60s);
  // Lets the writer go should git never have opened the gate.
  const int release = ::open(QFile::encodeName(gate).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (release >= 0) ::close(release);
  ::munmap(mapped, size_t(judged.size()));
  ASSERT_EQ(readAll(config), rewritten) << "the file on disk was not rewritten";
  EXPECT_EQ(said.join(u'\n').toStdString(), "");
  EXPECT_EQ(QString::fromUtf8(shown.bytes).trimmed().toStdString(), "judged") << shown.output.toStdString();
}

}  // namespace
}  // namespace brevio
