#include "vault/GitSettingsFiles.h"

#include "vault/GitLayers.h"
#include "vault/VaultGit.h"
#include "vault/VaultGitShared.h"
#include "vault/VaultStore.h"

#include "platform/core/ContainedChild.h"
#include "platform/core/ElfInterpreter.h"
#include "platform/core/LandlockRuleset.h"
#include "platform/core/ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <sys/stat.h>

#include <memory>
#include <optional>

namespace brevio {
namespace {

const QString kGit = QStringLiteral("/usr/bin/git");

bool isUsersOrSystems(const ListedGitSetting& setting) {
  return setting.scope == u"global" || setting.scope == u"system";
}

bool namesAnInclude(const QString& key) {
  return key == u"include.path" || (key.startsWith(u"includeif.") && key.endsWith(u".path"));
}

// A path a setting names, as git expands it; empty for one git reads
// against its working folder or its own installation.
QString expandedPath(const QString& value, const QString& home, const QString& relativeTo = {}) {
  if (value.startsWith(QStringLiteral("~/"))) return QDir::cleanPath(home + value.mid(1));
  if (value.startsWith(u'~')) {
    const QString expanded = VaultStore::expandingTilde(value);
    return QDir::isAbsolutePath(expanded) ? QDir::cleanPath(expanded) : QString();
  }
  if (QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  if (relativeTo.isEmpty() || value.isEmpty() || value.startsWith(QStringLiteral("%("))) return {};
  return QDir::cleanPath(QFileInfo(relativeTo).path() + u'/' + value);
}

// What git reads whatever its settings say, and what the conditions of an
// include look at in the notes folder (its settings, its branch).
QStringList filesEveryListingReads(const QString& vault) {
  const QString gitDir = gitDirOf(vault);
  return {QStringLiteral("/etc/gitconfig"), QDir::homePath() + QStringLiteral("/.gitconfig"),
          gitConfigHome() + QStringLiteral("/git/config"), gitDir + QStringLiteral("/config"),
          gitDir + QStringLiteral("/config.worktree"), gitDir + QStringLiteral("/HEAD")};
}

// What each file is now, or that it is not there: a listing stands while
// these stay the same.
QByteArray stateOf(const QStringList& files) {
  QByteArray state;
  for (const QString& file : files) {
    struct stat status {};
    state += QFile::encodeName(file) + '\0';
    if (::stat(QFile::encodeName(file).constData(), &status) != 0) {
      state += "-\n";
      continue;
    }
    state += QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino)) + ':' +
             QByteArray::number(qint64(status.st_size)) + ':' + QByteArray::number(qint64(status.st_mtim.tv_sec)) +
             '.' + QByteArray::number(qint64(status.st_mtim.tv_nsec)) + '\n';
  }
  return state;
}

// git that may read anything and do nothing else: it starts no program,
// writes nowhere and reaches no network. It lists the settings it reads,
// which is all it is asked here.
void confineToReading(ProcessRequest& request) {
  if (gitConfinementSwitchedOff()) return;
  ContainedChild::Plan plan;
  if (LandlockRuleset::kernelAbi() > 0) {
    ConfinementRules rules;
    rules.executables << kGit;
    if (const auto loader = elfInterpreter(kGit)) rules.executables << *loader;
    rules.readable << QStringLiteral("/");
    const LandlockRuleset::Built built = LandlockRuleset::build(rules);
    if (!built.ruleset) {
      // Unconfined it would read what the confinement was to keep from it.
      request.program.clear();
      return;
    }
    plan.ruleset = built.ruleset;
  }
  auto child = std::make_shared<const ContainedChild>(std::move(plan));
  request.inChildBeforeStart = [child] { child->enterInChild(); };
}

std::optional<QList<ListedGitSetting>> askGit(const QString& vault) {
  ProcessRequest request;
  request.program = kGit;
  QProcessEnvironment overrides;
  overrides.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  overrides.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
  const QString root = QDir::cleanPath(vault);
  request.arguments = {QStringLiteral("config"), QStringLiteral("--list"), QStringLiteral("--show-origin"),
                       QStringLiteral("--show-scope"), QStringLiteral("--includes"), QStringLiteral("-z")};
  if (QFileInfo(root).isDir()) {
    // As every git run there is told its repository, never finds one.
    overrides.insert(QStringLiteral("GIT_DIR"), gitDirOf(root));
    overrides.insert(QStringLiteral("GIT_COMMON_DIR"), gitDirOf(root));
    overrides.insert(QStringLiteral("GIT_WORK_TREE"), root);
    request.workingDirectory = root;
  } else {
    // Not made yet: the settings git reads outside any repository.
    request.workingDirectory = QStringLiteral("/");
  }
  request.environment = cleanEnvironment({QStringLiteral("GIT_")}, overrides);
  request.timeout = kCommandTimeout;
  confineToReading(request);
  if (request.program.isEmpty()) return std::nullopt;
  const ProcessResult result = ProcessRunner::system().run(request);
  if (!result.succeeded()) {
    qCWarning(lcVaultGit).noquote() << "git could not list the settings it reads for the notes folder:"
                                    << first200(QString::fromUtf8(result.standardError)).trimmed();
    return std::nullopt;
  }
  return listedGitSettings(result.standardOutput);
}

struct Kept {
  QByteArray state;
  QList<ListedGitSetting> listed;
};

struct Listings {
  QMutex mutex;
  QHash<QString, Kept> byContext;
};

Listings& listings() {
  static Listings* instance = new Listings;
  return *instance;
}

}  // namespace

QList<ListedGitSetting> listedGitSettings(const QByteArray& listing) {
  QList<ListedGitSetting> listed;
  const QList<QByteArray> fields = listing.split('\0');
  for (qsizetype i = 0; i + 2 < fields.size(); i += 3) {
    ListedGitSetting setting;
    setting.scope = QString::fromUtf8(fields[i]);
    const QByteArray& origin = fields[i + 1];
    if (origin.startsWith("file:")) setting.file = QFile::decodeName(origin.mid(5));
    const QByteArray& entry = fields[i + 2];
    const qsizetype newline = entry.indexOf('\n');
    setting.key = QString::fromUtf8(newline < 0 ? entry : entry.left(newline));
    if (newline >= 0) setting.value = QString::fromUtf8(entry.mid(newline + 1));
    listed.append(std::move(setting));
  }
  return listed;
}

QStringList settingsFilesOf(const QList<ListedGitSetting>& listed, const QString& home) {
  QStringList files;
  for (const ListedGitSetting& setting : listed) {
    if (!isUsersOrSystems(setting)) continue;
    if (!setting.file.isEmpty()) files << QDir::cleanPath(setting.file);
    if (setting.key == u"core.excludesfile") {
      if (const QString ignored = expandedPath(setting.value, home); !ignored.isEmpty()) files << ignored;
    }
    if (!namesAnInclude(setting.key)) continue;
    const QString included = expandedPath(setting.value, home, setting.file);
    if (!included.isEmpty()) files << included;
  }
  files.removeDuplicates();
  return files;
}

QStringList certificateFilesOf(const QList<ListedGitSetting>& listed, const QString& home) {
  QStringList files;
  for (const ListedGitSetting& setting : listed) {
    if (!isUsersOrSystems(setting) || !setting.key.startsWith(QStringLiteral("http."))) continue;
    const QString name = setting.key.section(u'.', -1);
    if (name != u"sslcainfo" && name != u"sslcapath" && name != u"sslcert" && name != u"sslkey") continue;
    // A relative path is of git's working folder, which no setting of the
    // user's means.
    if (!setting.value.startsWith(u'~') && !QDir::isAbsolutePath(setting.value)) continue;
    if (const QString path = expandedPath(setting.value, home); !path.isEmpty()) files << path;
  }
  files.removeDuplicates();
  return files;
}

QString gitConfigHome() {
  return qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME") ? QDir::homePath() + QStringLiteral("/.config")
                                                        : qEnvironmentVariable("XDG_CONFIG_HOME");
}

QList<ListedGitSetting> usersGitSettingsIn(const QString& vault) {
  const QString context = QDir::cleanPath(vault) + u'\n' + QDir::homePath() + u'\n' + gitConfigHome();
  Listings& kept = listings();
  {
    QMutexLocker lock(&kept.mutex);
    const auto found = kept.byContext.constFind(context);
    if (found != kept.byContext.constEnd() &&
        found->state == stateOf(filesEveryListingReads(vault) + settingsFilesOf(found->listed, QDir::homePath())))
      return found->listed;
  }
  // The files every listing reads are looked at before git reads them, so
  // that one changed meanwhile is seen at the next look. A listing git
  // could not give is asked for again then.
  const QByteArray before = stateOf(filesEveryListingReads(vault));
  const std::optional<QList<ListedGitSetting>> listed = askGit(vault);
  if (!listed) return {};
  const QByteArray state = before + stateOf(settingsFilesOf(*listed, QDir::homePath()));
  QMutexLocker lock(&kept.mutex);
  kept.byContext.insert(context, {state, *listed});
  return *listed;
}

}  // namespace brevio
