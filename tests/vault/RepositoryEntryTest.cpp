// The repository the check judges at a folder path is the one git's far side
// enters there: many folder layouts, HEAD files and "gitdir:" files are laid
// out from a fixed seed, real git is asked which repository it lists
// (each holds a tag of its own, or takes the tags of the folder its
// commondir names), and the reader must name the same one, or none where git
// enters none.

#include "GitFixtures.h"

#include "support/TestSupport.h"
#include "vault/RepositoryEntry.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <random>

namespace brevio {
namespace {

using namespace test;

class Dice {
 public:
  explicit Dice(unsigned seed) : m_engine(seed) {}
  int below(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_engine); }
  template <typename T>
  const T& pick(const QList<T>& choices) { return choices[below(static_cast<int>(choices.size()))]; }

 private:
  std::mt19937 m_engine;
};

// Blanks git skips after "ref:" and bytes it does not.
const QList<QByteArray> kSeparators{"", " ", "\t", "\n", "\r", "  ", " \t\r\n", "\v", "\f", QByteArray("\0", 1), "\xc2\xa0", "\v "};

QByteArray headBytes(Dice& dice, const QByteArray& commit) {
  const int form = dice.below(6);
  if (form == 0) return "ref: refs/heads/master\n";
  if (form <= 3) {
    const QByteArray prefix = dice.pick(QList<QByteArray>{"ref:", "ref:", "ref:", "REF:", "ref", " ref:"});
    const QByteArray name = dice.pick(QList<QByteArray>{"refs/heads/master", "refs/heads/master", "refs/", "refs", "heads/master"});
    const QByteArray end = dice.pick(QList<QByteArray>{"", "\n", " \n", QByteArray("\0junk", 5)});
    return prefix + dice.pick(kSeparators) + dice.pick(kSeparators) + name + end;
  }
  if (form == 4) {
    QByteArray id = dice.below(2) ? commit : commit.toUpper();
    const int cut = dice.below(3);
    if (cut == 1) id.chop(1);
    if (cut == 2) id[dice.below(40)] = dice.pick(QList<char>{'g', ' ', '\0', '\v'});
    return dice.pick(kSeparators.first(3)) + id + dice.pick(QList<QByteArray>{"", "\n", "zz"});
  }
  return dice.pick(QList<QByteArray>{"", "\n", "ref: refs/heads/master" + QByteArray(300, 'x'), "\x7f" "ELF"});
}

struct Layout {
  QString base;      // holds everything of one case
  QString path;      // the folder path git is handed
  QString commit;    // the one commit every repository holds
  QStringList said;  // how the case was laid out, for a failure's message
  QMap<QString, QString> tagOfFolder;  // real path of each repository -> its tag
};

class Builder {
 public:
  Builder(Dice& dice, Layout& layout, const QString& objects) : m_dice(dice), m_layout(layout), m_objects(objects) {}

  // A folder git may or may not take for a repository: HEAD, objects/, refs/.
  void repository(const QString& folder, const QString& tag) {
    QDir().mkpath(folder);
    const int head = m_dice.below(6);
    if (head == 0) {
      QFile::link(QStringLiteral("refs/heads/master"), folder + "/HEAD");
      note(folder, "HEAD a link into refs/");
    } else if (head == 1) {
      QFile::link(QStringLiteral("../elsewhere"), folder + "/HEAD");
      note(folder, "HEAD a link elsewhere");
    } else {
      const QByteArray bytes = headBytes(m_dice, m_layout.commit.toLatin1());
      writeFile(folder + "/HEAD", bytes);
      note(folder, "HEAD " + QString::fromLatin1(bytes.toPercentEncoding()));
    }
    const int parts = m_dice.below(8);
    if (parts != 0) copyFolder(m_objects, folder + "/objects");
    else note(folder, "no objects/");
    if (parts != 1) QDir().mkpath(folder + "/refs/heads");
    else note(folder, "no refs/");
    writeFile(folder + "/refs/tags/" + tag, (m_layout.commit + "\n").toLatin1());
    m_layout.tagOfFolder.insert(QFileInfo(folder).canonicalFilePath(), tag);
    if (m_dice.below(4) == 0) commonDir(folder);
  }

  // A commondir file: git then takes objects/ and refs/ (and so the tags it
  // lists) from the folder it names, which may be missing, a link, or the
  // folder itself.
  void commonDir(const QString& folder) {
    const QString target = m_layout.base + "/target";
    const QString relativeTarget = QDir(folder).relativeFilePath(target);
    struct Choice {
      QByteArray bytes;
      bool namesTarget;
    };
    const QList<Choice> choices{
        {QFile::encodeName(target) + "\n", true},
        {QFile::encodeName(relativeTarget), true},
        {QFile::encodeName(relativeTarget) + "/\r\n", true},
        {"missing\n", false},                 // its last component missing: git takes it and finds no objects/
        {"gone/missing\n", false},            // a folder on the way missing: git stops
        {QFile::encodeName(target) + "/../missing", false},
        {"dangling\n", false},                // a link to nothing
        {"alias", true},                       // a link to the target
        {"", false},                           // empty: git stops
        {"\n", false},                        // the folder itself
        {QByteArray("\0", 1) + QFile::encodeName(target), false},  // git reads it as a C string: the folder itself
    };
    const Choice& choice = m_dice.pick(choices);
    QFile::link(m_layout.base + "/nothing", folder + "/dangling");
    QFile::link(target, folder + "/alias");
    writeFile(folder + "/commondir", choice.bytes);
    note(folder, "commondir " + QString::fromLatin1(choice.bytes.toPercentEncoding()));
    if (choice.namesTarget) m_layout.tagOfFolder.insert(QFileInfo(folder).canonicalFilePath(), QStringLiteral("target"));
  }

  // A file that names a repository as git's "gitdir:" files do.
  void gitFile(const QString& file, const QString& target) {
    const QString relative = QDir(QFileInfo(file).path()).relativeFilePath(target);
    const QByteArray named = QFile::encodeName(m_dice.below(2) ? target : relative);
    const QByteArray prefix = m_dice.pick(QList<QByteArray>{"gitdir: ", "gitdir: ", "gitdir:", "gitdir:  ", "GITDIR: ", "gitdir:\t"});
    const QByteArray tail = m_dice.pick(QList<QByteArray>{"", "/", " ", QByteArray("\0junk", 5), "\v"});
    const QByteArray end = m_dice.pick(QList<QByteArray>{"", "\n", "\r\n", "\n\n\r", " \n"});
    const QByteArray bytes = prefix + named + tail + end;
    writeFile(file, bytes);
    note(file, "gitdir file " + QString::fromLatin1(bytes.toPercentEncoding()));
  }

  // One of the four places git tries: nothing, a repository, a file naming
  // one, a link to one, an empty folder.
  void place(const QString& where, const QString& tag, const QString& target) {
    switch (m_dice.below(6)) {
      case 0: return;
      case 1:
      case 2: return repository(where, tag);
      case 3: return gitFile(where, target);
      case 4:
        QFile::link(target, where);
        note(where, "a link to the target");
        return;
      default:
        QDir().mkpath(where);
        note(where, "an empty folder");
    }
  }

 private:
  void note(const QString& where, const QString& what) {
    m_layout.said << QDir(m_layout.base).relativeFilePath(where) + ": " + what;
  }
  static void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
      if (entry.isDir()) copyFolder(entry.filePath(), to + "/" + entry.fileName());
      else QFile::copy(entry.filePath(), to + "/" + entry.fileName());
    }
  }

  Dice& m_dice;
  Layout& m_layout;
  QString m_objects;
};

// The tag of the repository real git lists at `path`; empty when it enters none.
QString tagGitLists(const QString& path, const QString& commit) {
  QProcess git;
  git.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("ls-remote"), QStringLiteral("--tags"), path});
  git.waitForFinished(30000);
  if (git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0) return {};
  for (const QString& line : QString::fromUtf8(git.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
    if (line.startsWith(commit + QStringLiteral("\trefs/tags/"))) return line.section(u'/', 2);
  }
  return QStringLiteral("(a repository without a tag)");
}

TEST(RepositoryEntryTest, TheReaderEntersTheRepositoryGitEntersAtEveryFuzzedLayout) {
  const QString root = makeTempFolder(QStringLiteral("entry"));
  // One commit's objects, copied into every repository of every case.
  const QString source = root + "/source";
  git(root, {"init", "-q", "--bare", source});
  const QString tree = git(source, {"hash-object", "-w", "-t", "tree", "/dev/null"});
  const QString commit = git(source, {"-c", "user.name=T", "-c", "user.email=t@t", "commit-tree", tree, "-m", "x"});
  ASSERT_EQ(commit.size(), 40);

  Dice dice(2039);
  constexpr int kCases = 300;
  int entered = 0;
  for (int run = 0; run < kCases; ++run) {
    Layout layout;
    layout.base = root + "/case" + QString::number(run);
    layout.commit = commit;
    QDir().mkpath(layout.base);
    Builder build(dice, layout, source + "/objects");
    const QString path = layout.base + "/notes";
    // The target of gitdir files and links: a repository or, at times, none.
    const QString target = layout.base + "/target";
    if (dice.below(4) != 0) build.repository(target, QStringLiteral("target"));
    build.place(path, QStringLiteral("plain"), target);
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) build.place(path + "/.git", QStringLiteral("dotgit"), target);
    build.place(path + ".git", QStringLiteral("suffixed"), target);
    if (QFileInfo(path + ".git").isDir() && !QFileInfo(path + ".git").isSymLink()) {
      build.place(path + ".git/.git", QStringLiteral("suffixeddotgit"), target);
    }
    const QString handed = path + dice.pick(QList<QString>{"", "", "/", "//"});

    const QString listed = tagGitLists(handed, commit);
    const std::optional<EnteredRepository> ours = repositoryGitEnters(handed);
    const QString ourTag = ours ? layout.tagOfFolder.value(ours->entered, QStringLiteral("(a repository without a tag)")) : QString();
    EXPECT_EQ(ourTag, listed) << "case " << run << " at " << handed.toStdString() << "\n"
                              << layout.said.join(u'\n').toStdString() << "\nours: "
                              << (ours ? ours->entered.toStdString() : std::string("none"));
    if (!listed.isEmpty()) ++entered;
  }
  // The layouts reach both answers often.
  EXPECT_GT(entered, kCases / 5);
  EXPECT_LT(entered, kCases * 4 / 5);
}

}  // namespace
}  // namespace brevio
