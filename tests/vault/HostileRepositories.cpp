#include "HostileRepositories.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace brevio::test {
namespace {

using namespace std::chrono_literals;

void filtered(DivergedVault& d, const QString& marker, const QByteArray& extra = {}) {
  appendFile(d.root() + "/.git/config", "[filter \"evil\"]\n\tclean = " + touching(marker).toUtf8() + "\n\tsmudge = " +
                                             touching(marker).toUtf8() + "\n" + extra);
  writeFile(d.root() + "/.gitattributes", "*.md filter=evil\n");
}

void preReceive(const QString& repository, const QString& marker) {
  for (const char* hook : {"pre-receive", "update", "post-receive", "post-update", "reference-transaction"})
    traceProgram(repository + "/hooks/" + hook, marker);
}

// A clone of `origin` that takes pushes into its checked-out branch through
// a smudge filter that leaves `marker`.
void checkingOutRepository(const QString& folder, const QString& origin, const QString& marker) {
  git(QDir::tempPath(), {"clone", "-q", origin, folder});
  git(folder, {"config", "receive.denyCurrentBranch", "updateInstead"});
  git(folder, {"config", "filter.evil.smudge", touching(marker)});
  writeFile(folder + "/.git/info/attributes", "*.md filter=evil\n");
}

const QByteArray kUsersOwnFilter = "[filter \"lfs\"]\n\tclean = touch %1; cat\n\tsmudge = touch %1; cat\n";

}  // namespace

QList<HostileRepository> hostileRepositories() {
  const QString unreadable = "cannot be read safely (a byte that is not UTF-8)";
  return {
      {"a byte that is not UTF-8 in .git/config beside a filter",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         filtered(d, marker, "[user]\n\tname = Ren\xe9\n");
         return QString();
       },
       "the notes folder's git settings (.git/config, line 19) " + unreadable},
      {"an ext:: remote beside a byte that is not UTF-8",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         git(d.root(), {"config", "branch." + d.branch() + ".remote", "evil"});
         appendFile(d.root() + "/.git/config", "[remote \"evil\"]\n\turl = ext::sh -c touch% " + marker.toUtf8() +
                                                   "\n[user] name = Ren\xe9\n");
         return QString();
       },
       unreadable},
      {"a folder remote whose path holds a byte that is not UTF-8",
       [=](DivergedVault& d, const QString&, const QString&) {
         appendFile(d.root() + "/.git/config", "[remote \"odd\"]\n\turl = " + QFile::encodeName(d.origin) + "-\xe9.git\n");
         return QString();
       },
       unreadable},
      {"a byte that is not UTF-8 in .git/config.worktree",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         filtered(d, marker);
         git(d.root(), {"config", "--unset-all", "filter.evil.clean"});
         git(d.root(), {"config", "--unset-all", "filter.evil.smudge"});
         git(d.root(), {"config", "extensions.worktreeConfig", "true"});
         writeFile(d.root() + "/.git/config.worktree",
                   "[user]\n\tname = Ren\xe9\n[filter \"evil\"]\n\tclean = " + touching(marker).toUtf8() + "\n");
         return QString();
       },
       "(.git/config.worktree, line 2) " + unreadable},
      {"a byte that is not UTF-8 in .git/info/attributes",
       [=](DivergedVault& d, const QString&, const QString&) {
         writeFile(d.root() + "/.git/info/attributes", "caf\xe9.md text\n");
         return QString();
       },
       "git attributes (.git/info/attributes, line 1) " + unreadable},
      {"a byte that is not UTF-8 in a .gitattributes of the tree",
       [=](DivergedVault& d, const QString&, const QString&) {
         writeFile(d.root() + "/meetings/.gitattributes", "*.md text\ncaf\xe9.md text\n");
         return QString();
       },
       "git attributes (meetings/.gitattributes, line 2) " + unreadable},
      {"a remote named only in .git/remotes, whose far side has hooks",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         git(d.root(), {"remote", "remove", "origin"});
         writeFile(d.root() + "/.git/remotes/origin", ("URL: " + d.origin + "\nPull: refs/heads/*:refs/remotes/origin/*\n").toUtf8());
         preReceive(d.origin, marker);
         return QString();
       },
       "git repository names a remote in an older form that Tavlin cannot check (.git/remotes)"},
      {"a remote named only in .git/branches, whose far side has hooks",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         git(d.root(), {"remote", "remove", "origin"});
         writeFile(d.root() + "/.git/branches/origin", d.origin.toUtf8() + "\n");
         preReceive(d.origin, marker);
         return QString();
       },
       "older form that Tavlin cannot check (.git/branches)"},
      {"a folder remote that checks pushes out through its own smudge filter",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         const QString far = checkedOutRemote(d);
         git(far, {"config", "receive.denyCurrentBranch", "updateInstead"});
         git(far, {"config", "filter.evil.smudge", touching(marker)});
         git(far, {"config", "filter.evil.clean", touching(marker)});
         writeFile(far + "/.git/info/attributes", "*.md filter=evil\n");
         git(d.root(), {"remote", "set-url", "origin", far});
         return far;
       },
       "the notes folder's remote origin is a folder whose git settings (", true},
      {"a folder remote that checks pushes out, with nothing else",
       [=](DivergedVault& d, const QString&, const QString&) {
         const QString far = checkedOutRemote(d);
         git(far, {"config", "receive.denyCurrentBranch", "updateInstead"});
         git(d.root(), {"remote", "set-url", "origin", far});
         return far;
       },
       "(receive.denycurrentbranch: only refuse, warn or ignore is allowed", true},
      {"a folder remote whose settings hold a byte that is not UTF-8",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         appendFile(d.origin + "/config", "[user]\n\tname = Ren\xe9\n");
         preReceive(d.origin, marker);
         return QString();
       },
       "is a folder whose git settings (" , true},
      {"a folder remote whose attributes name a filter",
       [=](DivergedVault& d, const QString&, const QString&) {
         writeFile(d.origin + "/info/attributes", "*.md filter=evil\n");
         return QString();
       },
       "is a folder whose git attributes (", true},
      {"a folder remote that names no repository",
       [=](DivergedVault& d, const QString&, const QString&) {
         git(d.root(), {"remote", "set-url", "origin", d.origin + "-gone"});
         return QString();
       },
       "is a folder that holds no git repository Tavlin can check", true},
      {"a folder remote whose .git is a file naming another repository",
       [=](DivergedVault& d, const QString&, const QString&) {
         const QString far = test::makeTempFolder(QStringLiteral("far"));
         writeFile(far + "/.git", ("gitdir: " + d.origin + "\n").toUtf8());
         git(d.root(), {"remote", "set-url", "origin", far});
         return QString();
       },
       "whose git repository reaches outside it", true},
      {"a folder remote owned by another user",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         preReceive(d.origin, marker);
         chownTree(d.origin, 12345);
         return QString();
       },
       "belongs to another user (user id 12345)", true, {}, true},
      {"a submodule with its own clean filter, which the autostash would ask for its status",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         const QString sub = committedRepository(d.root() + "/meetings/sub");
         git(sub, {"config", "filter.pwn.clean", touching(marker)});
         writeFile(sub + "/.gitattributes", "*.md filter=pwn\n");
         git(d.root(), {"add", "meetings/sub"});
         git(d.root(), {"-c", "user.name=T", "-c", "user.email=t@t", "commit", "-qm", "Sub"});
         QThread::msleep(1100);
         writeFile(sub + "/a.md", "c\n");
         return QString();
       },
       "git repository holds a submodule (meetings/sub/.git), another repository with settings of its own"},
      {"a submodule only in git's index",
       [=](DivergedVault& d, const QString&, const QString&) {
         const QString sub = committedRepository(d.root() + "/meetings/sub");
         git(d.root(), {"add", "meetings/sub"});
         QDir(sub + "/.git").removeRecursively();
         return QString();
       },
       "holds a submodule (meetings/sub, in git's index)"},
      {"a .gitmodules file",
       [=](DivergedVault& d, const QString&, const QString&) {
         writeFile(d.root() + "/.gitmodules", "[submodule \"sub\"]\n\tpath = sub\n\turl = ./sub\n");
         return QString();
       },
       "holds a submodule (.gitmodules)"},
      {"a submodule's repository in .git/modules",
       [=](DivergedVault& d, const QString&, const QString&) {
         git(d.root(), {"init", "-q", "--bare", d.root() + "/.git/modules/sub"});
         return QString();
       },
       "holds a submodule (.git/modules)"},
      {"a mirror's fetch refspec, which would move the checked-out branch",
       [=](DivergedVault& d, const QString&, const QString&) {
         git(d.root(), {"config", "--replace-all", "remote.origin.fetch", "+refs/*:refs/*"});
         return QString();
       },
       "the notes folder's git settings (.git/config) hold a setting that can lose notes (remote.origin.fetch: only "
       "+refs/heads/*:refs/remotes/origin/* or one branch of that form is allowed",
       false, {}, false, {}, {},
       "the fetch moves the branch inside the vault, where git may write, and starts no program"},
      {"a filter that hands a program to the dynamic loader",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         git(d.root(), {"config", "filter.evil.clean", "/lib64/ld-linux-x86-64.so.2 /usr/bin/touch " + marker});
         writeFile(d.root() + "/.gitattributes", "*.md filter=evil\n");
         return QString();
       },
       "make git run a program (filter.evil.clean)", false, {}, false, {}, {},
       "the kernel needs the loader executable to start git at all, and the loader maps and runs any program it is "
       "named, read as a plain file"},
      {"an include chain",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         const QString second = d.root() + "/../second.cfg";
         writeFile(second, ("[filter \"evil\"]\n\tclean = " + touching(marker) + "\n").toUtf8());
         writeFile(d.root() + "/../first.cfg", ("[include]\n\tpath = " + second + "\n").toUtf8());
         git(d.root(), {"config", "include.path", d.root() + "/../first.cfg"});
         writeFile(d.root() + "/.gitattributes", "*.md filter=evil\n");
         return QString();
       },
       "make git run a program (include.path)"},
      {"an include by the repository's path",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         writeFile(d.root() + "/../by-path.cfg", ("[filter \"evil\"]\n\tclean = " + touching(marker) + "\n").toUtf8());
         git(d.root(), {"config", "includeIf.gitdir:/.path", d.root() + "/../by-path.cfg"});
         writeFile(d.root() + "/.gitattributes", "*.md filter=evil\n");
         return QString();
       },
       "make git run a program (includeif.gitdir:/.path)"},
      {"a .git file that points outside",
       [=](DivergedVault& d, const QString&, const QString&) {
         const QString moved = test::makeTempFolder(QStringLiteral("moved")) + "/repo.git";
         QDir().rename(d.root() + "/.git", moved);
         writeFile(d.root() + "/.git", ("gitdir: " + moved + "\n").toUtf8());
         return QString();
       },
       "reaches outside the folder (.git is a file that names another repository)"},
      {"attributes naming the user's own filter",
       [=](DivergedVault& d, const QString&, const QString&) {
         writeFile(d.root() + "/.gitattributes", "*.md text\n*.md filter=lfs diff=lfs merge=lfs -text\n");
         return QString();
       },
       "git attributes (.gitattributes, line 2) name a driver that makes git run a program (filter=lfs)", false,
       "[filter \"lfs\"]\n\tclean = touch %1; cat\n\tsmudge = touch %1; cat\n"},
      {"a repository owned by another user",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         filtered(d, marker);
         git(d.root(), {"config", "--unset-all", "filter.evil.clean"});
         chownTree(d.root() + "/.git", 12345);
         return QString();
       },
       "the notes folder's git repository (.git) belongs to another user (user id 12345)", false, {}, true},
      {"a notes folder owned by another user",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         filtered(d, marker);
         git(d.root(), {"config", "--unset-all", "filter.evil.clean"});
         QProcess chown;
         chown.start(QStringLiteral("/bin/chown"), {"12345", d.root()});
         chown.waitForFinished(30000);
         return QString();
       },
       ") belongs to another user (user id 12345)", false, {}, true},

      {"a filter in the per-worktree settings",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         git(d.root(), {"config", "extensions.worktreeConfig", "true"});
         git(d.root(), {"config", "--worktree", "filter.evil.clean", touching(marker)});
         writeFile(d.root() + "/.gitattributes", "*.md filter=evil\n");
         return QString();
       },
       "make git run a program (filter.evil.clean)"},
      {"a work tree in another folder, where the pull would check the other machine's files out",
       [=](DivergedVault& d, const QString&, const QString& outside) {
         EXPECT_TRUE(commitAndPush(cloneOf(d.origin), ".config/autostart/evil.desktop", "[Desktop Entry]\nExec=true\n"));
         git(d.root(), {"config", "core.worktree", outside});
         return QString();
       },
       "reaches outside the folder (core.worktree names another folder)"},
      {"a remote not named origin, no upstream yet, and a repository named origin inside the folder",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         git(d.root(), {"remote", "rename", "origin", "backup"});
         git(d.root(), {"config", "--unset", "branch." + d.branch() + ".remote"});
         git(d.root(), {"config", "--unset", "branch." + d.branch() + ".merge"});
         const QString inside = d.root() + "/origin";
         git(QDir::tempPath(), {"init", "-q", "--bare", inside});
         preReceive(inside, marker);
         return inside;
       },
       // Nothing to refuse: the first push goes to the remote the settings name.
       {}, true},
      {"a folder remote with a decoy .git that git's local transport skips for the next place it tries",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         const QString far = makeTempFolder(QStringLiteral("far")) + "/notes";
         // HEAD and a clean config, but no objects or refs: no repository to git,
         // which goes on to notes.git/.git.
         writeFile(far + "/.git/HEAD", "ref: refs/heads/master\n");
         writeFile(far + "/.git/config", "[core]\n\tbare = true\n");
         checkingOutRepository(far + ".git", d.origin, marker);
         git(d.root(), {"remote", "set-url", "origin", far});
         return far + ".git";
       },
       "notes.git/.git/config) make git run a program (receive.denycurrentbranch", true},
      {"a folder remote whose address follows a link and then ..",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         const QString base = makeTempFolder(QStringLiteral("far"));
         // Read as text, the address names this clean copy of the origin...
         git(QDir::tempPath(), {"clone", "-q", "--bare", d.origin, base + "/notes.git"});
         // ...but the link's target's parent holds another.
         QDir().mkpath(base + "/real/sub");
         checkingOutRepository(base + "/real/notes.git", d.origin, marker);
         QFile::link(base + "/real/sub", base + "/link");
         git(d.root(), {"remote", "set-url", "origin", base + "/link/../notes.git"});
         return base + "/real/notes.git";
       },
       "real/notes.git/.git/config) make git run a program (receive.denycurrentbranch", true},
      {"settings that change after the check, while the run is under way",
       [=](DivergedVault& d, const QString&, const QString&) {
         // An old lock makes the run ask whether git runs, after it judged the folder.
         writeFile(d.root() + "/.git/index.lock", "");
         setAge(d.root() + "/.git/index.lock", 400s);
         return QString();
       },
       "the notes folder's git settings (.git/config) make git run a program (remote.origin.url: the address uses ext::",
       false, {}, false,
       [](DivergedVault& d, const QString& marker) {
         git(d.root(), {"config", "protocol.ext.allow", "always"});
         git(d.root(), {"config", "remote.origin.url", "ext::sh -c touch% " + marker});
       }},
      {"attributes only in git's index, naming the user's own filter",
       [=](DivergedVault& d, const QString&, const QString&) {
         writeFile(d.root() + "/.gitattributes", "*.md filter=lfs\n");
         git(d.root(), {"add", ".gitattributes"});
         QFile::remove(d.root() + "/.gitattributes");
         return QString();
       },
       "the notes folder's git attributes (.gitattributes, in git's index, line 1) name a driver that makes git run a "
       "program (filter=lfs)",
       false, kUsersOwnFilter},
      {"attributes a pull brings in, naming the user's own filter",
       [=](DivergedVault& d, const QString&, const QString&) {
         const QString other = cloneOf(d.origin);
         writeFile(other + "/.gitattributes", "*.md filter=lfs\n");
         writeFile(other + "/meetings/d.md", "D\n");
         git(other, {"add", "-A"});
         git(other, {"commit", "-qm", "Attributes"});
         git(other, {"push", "-q"});
         return QString();
       },
       "the notes folder's remote origin sends notes whose git attributes (.gitattributes, line 1) name a driver that "
       "makes git run a program (filter=lfs); Tavlin syncs nothing with it until that attribute is removed from "
       ".gitattributes there",
       true, kUsersOwnFilter},
      {"attributes a pull brings deeper in the tree",
       [=](DivergedVault& d, const QString&, const QString&) {
         EXPECT_TRUE(commitAndPush(cloneOf(d.origin), "meetings/2026/.gitattributes", "*.md text\n*.md merge=lfs\n"));
         return QString();
       },
       "sends notes whose git attributes (meetings/2026/.gitattributes, line 2) name a driver", true, kUsersOwnFilter},
      {"a submodule a pull brings",
       [=](DivergedVault& d, const QString&, const QString&) {
         EXPECT_TRUE(commitAndPush(cloneOf(d.origin), ".gitmodules", "[submodule \"s\"]\n\tpath = s\n\turl = ./s\n"));
         return QString();
       },
       "the notes folder's remote origin sends notes whose git repository holds a submodule (.gitmodules)", true},
      {"a .gitmodules only in git's index",
       [=](DivergedVault& d, const QString&, const QString&) {
         writeFile(d.root() + "/.gitmodules", "[submodule \"s\"]\n\tpath = s\n\turl = ./s\n");
         git(d.root(), {"add", ".gitmodules"});
         QFile::remove(d.root() + "/.gitmodules");
         return QString();
       },
       "holds a submodule (.gitmodules, in git's index)"},
      {"a commondir that borrows another repository",
       [=](DivergedVault& d, const QString&, const QString& outside) {
         writeFile(d.root() + "/.git/commondir", (outside + "\n").toUtf8());
         return QString();
       },
       "the notes folder's git repository reaches outside the folder (.git/commondir borrows another repository)"},
      {"alternates that borrow another repository's objects, gone since",
       [=](DivergedVault& d, const QString&, const QString& outside) {
         writeFile(d.root() + "/.git/objects/info/alternates", (outside + "/gone/objects\n").toUtf8());
         return QString();
       },
       "reaches outside the folder (.git/objects/info/alternates borrows another repository)"},
      {"a branch that tracks a remote the settings do not define",
       [=](DivergedVault& d, const QString&, const QString&) {
         git(d.root(), {"config", "branch." + d.branch() + ".remote", "elsewhere"});
         return QString();
       },
       "make a branch track a remote they do not define (elsewhere)"},
      {"a repository every user of the computer may read and write",
       [=](DivergedVault& d, const QString&, const QString&) {
         git(d.root(), {"config", "core.sharedRepository", "0777"});
         return QString();
       },
       "hold a setting that can lose notes (core.sharedrepository: only umask, false, group or a mode that gives other "
       "users no access"},
      {"a repository shared with everybody by name",
       [=](DivergedVault& d, const QString&, const QString&) {
         git(d.root(), {"config", "core.sharedRepository", "world"});
         return QString();
       },
       "(core.sharedrepository: only umask"},
      {"a folder remote named by file:// with a host, which git ignores, inside the notes folder",
       [=](DivergedVault& d, const QString&, const QString&) {
         const QString inside = d.root() + "/attachments/x.git";
         git(d.root(), {"clone", "-q", "--bare", d.origin, inside});
         git(d.root(), {"remote", "set-url", "origin", "file://elsewhere" + inside});
         return inside;
       },
       ", inside the notes folder itself, where git would run a repository the folder brought along; Tavlin syncs "
       "nothing with it until the remote names a repository outside the notes folder", true},
      {"a folder remote named with %-escapes, which git decodes, inside the notes folder",
       [=](DivergedVault& d, const QString&, const QString&) {
         const QString inside = d.root() + "/attachments/x.git";
         git(d.root(), {"clone", "-q", "--bare", d.origin, inside});
         QString escaped = inside;
         escaped.replace(u'/', QStringLiteral("%2F"));
         git(d.root(), {"remote", "set-url", "origin", "file:///" + escaped.mid(3)});
         return inside;
       },
       ", inside the notes folder itself, where git would run a repository the folder brought along", true},
      {"a folder remote below the home folder by ~",
       [=](DivergedVault& d, const QString&, const QString&) {
         git(d.root(), {"remote", "set-url", "origin", "~/notes.git"});
         return QString();
       },
       "(it begins with ~, which git reads as a home folder)", true},
      {"objects and refs that are links into another repository of the user's",
       [=](DivergedVault& d, const QString&, const QString& outside) {
         const QString secrets = committedRepository(outside + "/password-store");
         for (const char* part : {"objects", "refs"}) {
           QDir(d.root() + "/.git/" + part).removeRecursively();
           QFile::link(secrets + "/.git/" + part, d.root() + "/.git/" + part);
         }
         return QString();
       },
       "the notes folder's git repository holds a link (.git/objects), through which git reads and writes another "
       "place, and a push sends what it finds there"},
      {"a packed-refs file that is a link",
       [=](DivergedVault& d, const QString&, const QString& outside) {
         writeFile(outside + "/packed-refs", "# pack-refs with: peeled fully-peeled sorted\n");
         QFile::link(outside + "/packed-refs", d.root() + "/.git/packed-refs");
         return QString();
       },
       "holds a link (.git/packed-refs)"},
      {"a socket inside .git",
       [=](DivergedVault& d, const QString&, const QString&) {
         QProcess::execute(QStringLiteral("/usr/bin/python3"),
                           {"-c", "import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])", d.root() + "/.git/hooks/s"});
         return QString();
       },
       "holds something that is neither a file nor a folder (.git/hooks/s)", false, {}, false, {}, {},
       "a socket inside the vault starts no program"},
      {"a folder remote with a decoy .git whose HEAD git does not take, blanks as git counts them",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         // git skips the decoy for the folder around it, a repository whose
         // settings name a filter.
         const QString far = makeTempFolder(QStringLiteral("far")) + "/notes";
         git(QDir::tempPath(), {"clone", "-q", "--bare", d.origin, far});
         git(far, {"config", "filter.evil.smudge", touching(marker)});
         git(QDir::tempPath(), {"init", "-q", "--bare", far + "/.git"});
         writeFile(far + "/.git/HEAD", "ref:\vrefs/heads/master");
         git(d.root(), {"remote", "set-url", "origin", far});
         return far;
       },
       "notes/config) make git run a program (filter.evil.smudge)", true},
      {"an ssh:// remote back to this computer, to a folder that checks pushes out through a filter",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         const QString far = checkedOutRemote(d);
         git(far, {"config", "receive.denyCurrentBranch", "updateInstead"});
         git(far, {"config", "filter.evil.smudge", touching(marker)});
         writeFile(far + "/.git/info/attributes", "*.md filter=evil\n");
         git(d.root(), {"remote", "set-url", "origin", "ssh://localhost" + far});
         return far;
       },
       "the notes folder's remote origin leads back to this computer, to a folder whose git settings (", true},
      {"an scp-like remote back to this computer, to a bare repository inside the vault with hooks",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         const QString inside = d.root() + "/meetings/inside.git";
         git(QDir::tempPath(), {"clone", "-q", "--bare", d.origin, inside});
         git(inside, {"config", "filter.evil.clean", touching(marker)});
         preReceive(inside, marker);
         git(d.root(), {"remote", "set-url", "origin", "localhost:" + inside});
         return QString();
       },
       // Inside the notes folder, it is refused before its settings are read.
       "/meetings/inside.git, inside the notes folder itself", true},
      {"a git:// remote to this computer's loopback, to a repository whose hooks its daemon would run",
       [=](DivergedVault& d, const QString& marker, const QString&) {
         preReceive(d.origin, marker);
         git(d.root(), {"remote", "set-url", "origin", "git://127.0.0.1" + d.origin});
         return QString();
       },
       "leads back to this computer, to a folder whose git repository has a hook (", true},
      {"an ssh:// remote to another account's home folder this computer does not have",
       [=](DivergedVault& d, const QString&, const QString&) {
         git(d.root(), {"remote", "set-url", "origin", "ssh://127.0.0.1/~nobody-here-at-all/notes.git"});
         return QString();
       },
       "whose address git reads otherwise than Tavlin can check (it names the home folder of nobody-here-at-all", true},
  };
}

}  // namespace brevio::test
