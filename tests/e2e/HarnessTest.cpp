// The harness itself: finding an entry's words in what text recognition
// read, the picture recognition reads, and the world's sound server carrying speech where the application
// listens.

#include "e2e/ScreenGrab.h"
#include "e2e/TextOnScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace brevio::e2e {
namespace {

// Rows as recognition reports a small menu: one word per box.
const QByteArray kMenuReading =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
    "1\t1\t0\t0\t0\t0\t0\t0\t600\t500\t-1\t\n"
    "5\t1\t1\t1\t1\t1\t85\t17\t93\t37\t93.2\tOpen\n"
    "5\t1\t1\t1\t1\t2\t191\t14\t101\t32\t82.9\tTavlin\n"
    "5\t1\t2\t1\t1\t1\t86\t89\t85\t29\t96.6\tStart\n"
    "5\t1\t2\t1\t1\t2\t185\t87\t166\t40\t96.6\trec0rding\n"
    "5\t1\t3\t1\t1\t1\t269\t351\t175\t39\t96.5\tupdates...\n"
    "5\t1\t3\t1\t1\t1\t85\t351\t108\t31\t96.4\tCheck\n"
    "5\t1\t3\t1\t1\t2\t206\t350\t50\t32\t96.2\tfor\n"
    "5\t1\t4\t1\t1\t1\t86\t417\t178\t40\t96.0\tSettings...\n";

TEST(E2EHarness, FindsAnEntryByItsWords) {
  const QList<ScreenWord> words = parseRecognizedWords(kMenuReading);
  ASSERT_EQ(words.size(), 8);
  struct Case {
    const char* text;
    std::optional<QRect> box;
  };
  const Case cases[] = {
      {"Open Tavlin", QRect(QPoint(85, 14), QPoint(291, 53))},
      {"Start recording", QRect(QPoint(86, 87), QPoint(350, 126))},  // one misread letter is forgiven
      {"Check for updates…", QRect(QPoint(85, 350), QPoint(443, 389))},  // boxes came out of order
      {"Settings…", QRect(86, 417, 178, 40)},
      {"settings", QRect(86, 417, 178, 40)},
      {"Quit Tavlin", std::nullopt},
      {"Open recording", std::nullopt},  // words from two rows are not one entry
      {"for", QRect(206, 350, 50, 32)},  // short words must read exactly
      {"fir", std::nullopt},
      {"…", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(locateText(words, QString::fromUtf8(c.text)), c.box) << c.text;
  EXPECT_EQ(readRows(words), QStringLiteral("Open Tavlin\nStart rec0rding\nCheck for updates...\nSettings..."));
}

// A chip "Shared" beside "Changes not shared" and a "Share changes" button:
// the button's exact words win over the forgiven pair before it.
TEST(E2EHarness, ExactWordsWinOverAForgivenMisreading) {
  const QByteArray reading =
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
      "5\t1\t1\t1\t1\t1\t710\t140\t40\t14\t90\tShared\n"
      "5\t1\t1\t1\t1\t2\t764\t140\t50\t14\t90\tChanges\n"
      "5\t1\t1\t1\t1\t3\t818\t140\t22\t14\t90\tnot\n"
      "5\t1\t1\t1\t1\t4\t844\t140\t42\t14\t90\tshared\n"
      "5\t1\t1\t1\t1\t5\t889\t140\t36\t14\t90\tShare\n"
      "5\t1\t1\t1\t1\t6\t929\t140\t52\t14\t90\tchanges\n";
  const QList<ScreenWord> words = parseRecognizedWords(reading);
  EXPECT_EQ(locateText(words, QStringLiteral("Share changes")), QRect(QPoint(889, 140), QPoint(980, 153)));
  EXPECT_EQ(locateText(words, QStringLiteral("Shared")), QRect(710, 140, 40, 14));
}

// The loudest 16-bit sample of a WAV file recorded by parecord.
int loudestSample(const QString& wav) {
  QFile file(wav);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray bytes = file.readAll();
  const qsizetype data = bytes.indexOf("data");
  if (data < 0) return -1;
  int loudest = 0;
  for (qsizetype at = data + 8; at + 1 < bytes.size(); at += 2)
    loudest = std::max(loudest, std::abs(int(qFromLittleEndian<qint16>(bytes.constData() + at))));
  return loudest;
}

// A word's box is mapped back by dividing by the factor, so the enlarged
// picture must keep every stroke where it was, only larger.
// A wait's limit guards against a hang: what came while one slow look
// straddled the limit is still seen, by a look begun after it.
TEST(E2EHarness, AWaitLooksOnceMoreAfterALookThatOutlastedItsLimit) {
  struct Case {
    const char* what;
    qint64 firstLookMs;  // how long the first look takes; each later one takes 10 ms
    int shownFromLook;   // the first look that sees the thing, 0 for never
    bool held;
    int looks;
  };
  const Case cases[] = {
      {"it came during a look that outlasted the limit", 150, 2, true, 2},
      {"it came before the limit", 10, 3, true, 3},
      {"it never came: the last look begins past the limit", 10, 0, false, 11},
      {"it never came, one slow look", 150, 0, false, 2},
  };
  for (const Case& c : cases) {
    qint64 now = 0;
    int looks = 0;
    const bool held = pollUntil(
        [&] {
          ++looks;
          now += looks == 1 ? c.firstLookMs : 10;
          return c.shownFromLook != 0 && looks >= c.shownFromLook;
        },
        100, [&] { return now; }, [] {});
    EXPECT_EQ(held, c.held) << c.what;
    EXPECT_EQ(looks, c.looks) << c.what;
  }
}

TEST(E2EHarness, TheEnlargedCaptureKeepsEachStrokeInItsPlace) {
  QImage capture(12, 6, QImage::Format_RGB32);
  capture.fill(Qt::white);
  for (int y = 0; y < capture.height(); ++y) capture.setPixel(5, y, qRgb(0, 0, 0));
  const QImage enlarged = enlargedForReading(capture, 3);
  ASSERT_EQ(enlarged.size(), QSize(36, 18));
  const uchar* row = enlarged.constScanLine(9);
  int darkest = 0;
  for (int x = 0; x < enlarged.width(); ++x)
    if (row[x] < row[darkest]) darkest = x;
  EXPECT_GE(darkest, 15);
  EXPECT_LE(darkest, 17);
  EXPECT_EQ(row[0], 255) << "white far from the stroke stays white";
  EXPECT_EQ(row[35], 255);
}

TEST(E2EHarness, RaisedContrastPullsGreysApartAroundTheMiddle) {
  struct Case {
    int grey;
    double contrast;
    int read;
  };
  for (const Case& c : {Case{96, 1.0, 96}, Case{96, 2.0, 63}, Case{160, 2.0, 191}, Case{20, 2.0, 0}, Case{240, 2.0, 255}}) {
    QImage capture(4, 4, QImage::Format_RGB32);
    capture.fill(qRgb(c.grey, c.grey, c.grey));
    const QImage enlarged = enlargedForReading(capture, 3, c.contrast);
    EXPECT_EQ(enlarged.constScanLine(6)[6], c.read) << "grey " << c.grey << " at contrast " << c.contrast;
  }
}

TEST(E2EHarness, SpeechPlayedIntoEachSinkReachesWhereTheAppListens) {
  World::Options options;
  options.display = false;
  options.modelServer = false;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();

  QByteArray defaults;
  ASSERT_EQ(world.run(QStringLiteral("pactl"), {QStringLiteral("info")}, &defaults), 0) << defaults.toStdString();
  EXPECT_TRUE(defaults.contains("Default Sink: speaker\n")) << defaults.toStdString();
  EXPECT_TRUE(defaults.contains("Default Source: microphone\n")) << defaults.toStdString();

  struct Case {
    const char* sink;
    const char* listenedSource;  // what the application records for it
  };
  for (const Case& c : {Case{World::kMicrophoneSink, "microphone"}, Case{World::kSystemSink, "speaker.monitor"}}) {
    const QString wav = world.root() + QStringLiteral("/heard-") + QString::fromLatin1(c.sink) + QStringLiteral(".wav");
    std::unique_ptr<ChildProcess> recorder = world.startProgram(
        QStringLiteral("parecord-") + QString::fromLatin1(c.sink), QStringLiteral("parecord"),
        {QStringLiteral("--device=") + QString::fromLatin1(c.listenedSource), QStringLiteral("--file-format=wav"),
         QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20"), wav});
    ASSERT_TRUE(recorder);
    // The source sends silence from the start: once some has reached the
    // file the recording runs, on a busy machine too.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(wav).size() > 4096; }, 60000)) << c.listenedSource << " never recorded";
    ASSERT_TRUE(world.playSpeech(QString::fromLatin1(c.sink), QStringLiteral("Testing one two three.")));
    // What was played may still be on its way to the file.
    waitUntil([&] { return loudestSample(wav) > 1000; }, 60000);
    recorder->stop();
    EXPECT_GT(loudestSample(wav), 1000) << c.sink << " did not reach " << c.listenedSource;
  }
}

// Run only as a child of the cases below: says where its home is.
TEST(E2EHarnessChild, DISABLED_SaysItsHome) { std::printf("home: %s\n", qPrintable(QDir::homePath())); }

TEST(E2EHarnessChild, DISABLED_SaysItsHomeAndIsKilled) {
  std::printf("killed home: %s\n", qPrintable(QDir::homePath()));
  std::fflush(stdout);
  ::raise(SIGKILL);
}

// Run only as the child of the case below: a test process of its own is
// killed, which leaves its home for this one to remove as it ends.
TEST(E2EHarnessChild, DISABLED_StartsAChildThatIsKilled) {
  std::printf("home: %s\n", qPrintable(QDir::homePath()));
  const test::ChildRun run = test::runTestInChild(QStringLiteral("E2EHarnessChild.DISABLED_SaysItsHomeAndIsKilled"));
  EXPECT_FALSE(run.passed);
  const QString killedHome = QRegularExpression(QStringLiteral("killed home: (\\S+)")).match(run.output).captured(1);
  ASSERT_FALSE(killedHome.isEmpty()) << run.output.toStdString();
  std::printf("killed home: %s, left while this one runs: %s\n", qPrintable(killedHome),
              QFileInfo::exists(killedHome) ? "yes" : "no");
}

// A test process leaves nothing behind: neither a world's folder, even with
// a note whose name is no UTF-8 text, nor the process's own home, also when
// it ends without running exit handlers, nor the home of a test process it
// started that was killed.
TEST(E2EHarness, NeitherAWorldNorATestProcessLeavesItsFoldersBehind) {
  World::Options options;
  options.display = false;
  options.audio = false;
  options.bus = false;
  options.modelServer = false;
  QString root;
  {
    World world(options);
    ASSERT_TRUE(world.ready()) << world.problem().toStdString();
    root = world.root();
    ASSERT_TRUE(QFileInfo(world.vault()).isDir());
    const QByteArray latin1Name = QFile::encodeName(world.vault()) + "/r\xe9union.md";
    std::FILE* note = std::fopen(latin1Name.constData(), "w");
    ASSERT_NE(note, nullptr);
    std::fclose(note);
  }
  EXPECT_FALSE(QFileInfo::exists(root)) << root.toStdString();

  if (const std::string missing = test::missingPrograms({{"dbus-run-session", "dbus"}}); !missing.empty()) FAIL() << missing;
  const test::ChildRun run = test::runTestInPrivateSession(QStringLiteral("E2EHarnessChild.DISABLED_SaysItsHome"));
  ASSERT_TRUE(run.passed) << run.output.toStdString();
  const QString home = QRegularExpression(QStringLiteral("home: (\\S+)")).match(run.output).captured(1);
  ASSERT_TRUE(home.startsWith(QStringLiteral("/tmp/brevio-test-"))) << run.output.toStdString();
  EXPECT_FALSE(QFileInfo::exists(home)) << home.toStdString();

  const test::ChildRun parent = test::runTestInChild(QStringLiteral("E2EHarnessChild.DISABLED_StartsAChildThatIsKilled"));
  ASSERT_TRUE(parent.passed) << parent.output.toStdString();
  const QRegularExpressionMatch killed =
      QRegularExpression(QStringLiteral("killed home: (\\S+), left while this one runs: (\\w+)")).match(parent.output);
  ASSERT_TRUE(killed.hasMatch()) << parent.output.toStdString();
  EXPECT_EQ(killed.captured(2), QStringLiteral("yes"));
  EXPECT_FALSE(QFileInfo::exists(killed.captured(1))) << killed.captured(1).toStdString();
}

}  // namespace
}  // namespace brevio::e2e
