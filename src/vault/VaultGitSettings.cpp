#include "vault/VaultGitSettings.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace brevio {

namespace {

enum class ValueCheck {
  text,             // any text (an identity, the work tree, which VaultGit judges itself)
  boolean,          // what git reads as true or false
  formatVersion,    // 0 or 1
  autocrlf,         // a boolean or "input"
  eol,              // lf, crlf or native
  logAllRefUpdates, // a boolean or "always"
  objectFormat,     // sha1 or sha256
  branchName,       // a plain branch name
  remoteAddress,
  rebaseMode,
  fetchRefspec,     // the remote's own branches into its own tracking refs
  mergeRef,         // refs/heads/<branch>
  remoteName,       // a remote's name (VaultRepositoryCheck judges that it exists)
  denyCurrentBranch,// any choice but updateInstead, which checks files out on the far side
  sharedRepository, // git init --shared
};

struct AllowedKey {
  QStringView section;
  bool subsection;  // "remote.<name>.url" has one, "user.name" has none
  QStringView name;
  ValueCheck check;
};

// What init (also --bare and --shared), clone, "remote add", "push -u" and
// an identity write, and the few layout keys git sets on its own for some
// file systems. Line-end conversion (autocrlf, eol) is git's own code, no
// program.
constexpr std::array kAllowedKeys{
    AllowedKey{u"core", false, u"repositoryformatversion", ValueCheck::formatVersion},
    AllowedKey{u"core", false, u"filemode", ValueCheck::boolean},
    AllowedKey{u"core", false, u"bare", ValueCheck::boolean},
    AllowedKey{u"core", false, u"logallrefupdates", ValueCheck::logAllRefUpdates},
    AllowedKey{u"core", false, u"ignorecase", ValueCheck::boolean},
    AllowedKey{u"core", false, u"precomposeunicode", ValueCheck::boolean},
    AllowedKey{u"core", false, u"symlinks", ValueCheck::boolean},
    AllowedKey{u"core", false, u"autocrlf", ValueCheck::autocrlf},
    AllowedKey{u"core", false, u"eol", ValueCheck::eol},
    AllowedKey{u"core", false, u"worktree", ValueCheck::text},
    AllowedKey{u"core", false, u"sharedrepository", ValueCheck::sharedRepository},
    AllowedKey{u"user", false, u"name", ValueCheck::text},
    AllowedKey{u"user", false, u"email", ValueCheck::text},
    AllowedKey{u"pull", false, u"rebase", ValueCheck::rebaseMode},
    AllowedKey{u"init", false, u"defaultbranch", ValueCheck::branchName},
    AllowedKey{u"extensions", false, u"objectformat", ValueCheck::objectFormat},
    AllowedKey{u"extensions", false, u"worktreeconfig", ValueCheck::boolean},
    AllowedKey{u"remote", true, u"url", ValueCheck::remoteAddress},
    AllowedKey{u"remote", true, u"pushurl", ValueCheck::remoteAddress},
    AllowedKey{u"remote", true, u"fetch", ValueCheck::fetchRefspec},
    AllowedKey{u"branch", true, u"remote", ValueCheck::remoteName},
    AllowedKey{u"branch", true, u"merge", ValueCheck::mergeRef},
    AllowedKey{u"branch", true, u"rebase", ValueCheck::rebaseMode},
    // A repository that receives pushes (a folder remote) as init --shared
    // and a server's administrator write it.
    AllowedKey{u"receive", false, u"denycurrentbranch", ValueCheck::denyCurrentBranch},
    AllowedKey{u"receive", false, u"denydeletecurrent", ValueCheck::denyCurrentBranch},
    AllowedKey{u"receive", false, u"denynonfastforwards", ValueCheck::boolean},
    AllowedKey{u"receive", false, u"denydeletes", ValueCheck::boolean},
};

// Git's own transports; any other scheme makes git run git-remote-<scheme>.
constexpr std::array<QStringView, 7> kAllowedSchemes{u"file", u"http", u"https", u"ssh", u"git", u"git+ssh", u"ssh+git"};

// Plain or merging rebases; "interactive" opens an editor.
constexpr std::array<QStringView, 11> kRebaseModes{u"",   u"true", u"false", u"yes", u"no",    u"on",
                                                   u"off", u"1",    u"0",     u"m",   u"merges"};

const AllowedKey* allowedKey(const GitConfigEntry& entry) {
  for (const AllowedKey& allowed : kAllowedKeys) {
    if (allowed.section == entry.section && allowed.name == entry.name && allowed.subsection == entry.hasSubsection)
      return &allowed;
  }
  return nullptr;
}

bool isBoolean(const GitConfigEntry& entry) {
  if (!entry.hasValue) return true;
  static const QRegularExpression word(QStringLiteral("^(|true|false|yes|no|on|off|-?[0-9]+)$"),
                                       QRegularExpression::CaseInsensitiveOption);
  return word.match(entry.value).hasMatch();
}

bool isOneOf(const QString& value, std::initializer_list<QStringView> choices) {
  return std::any_of(choices.begin(), choices.end(),
                     [&](QStringView choice) { return value.compare(choice, Qt::CaseInsensitive) == 0; });
}

// A branch name as a person writes one: no pattern, no "..", no option.
bool isPlainBranchName(QStringView name) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._/-]*$"));
  return plain.match(name).hasMatch() && !name.contains(u"..") && !name.contains(u"//") && !name.endsWith(u'/') &&
         !name.endsWith(u".lock") && !name.endsWith(u'.');
}

std::optional<SettingRefusal> refusedFetchRefspec(const GitConfigEntry& entry) {
  const QString all = QStringLiteral("+refs/heads/*:refs/remotes/%1/*").arg(entry.subsection);
  if (entry.value == all) return std::nullopt;
  static const QRegularExpression one(QStringLiteral("^\\+refs/heads/([^:]+):refs/remotes/(.+)$"));
  const QRegularExpressionMatch match = one.match(entry.value);
  if (match.hasMatch() && isPlainBranchName(match.captured(1)) &&
      match.captured(2) == entry.subsection + QLatin1Char('/') + match.captured(1))
    return std::nullopt;
  return SettingRefusal{QStringLiteral("only %1 or one branch of that form is allowed; any other lets a pull move or "
                                       "replace your own branch and its notes")
                            .arg(all),
                        false};
}

// core.sharedRepository as git reads it: "umask" and "group" (exact case),
// an octal number (0 and 1 the old umask and group, 2 the old everybody,
// else a mode), else a boolean (true is group).
bool keepsOtherUsersOut(const GitConfigEntry& entry) {
  if (!entry.hasValue) return true;
  const QString& value = entry.value;
  if (value == u"umask" || value == u"group") return true;
  static const QRegularExpression octal(QStringLiteral("^[0-7]{1,4}$"));
  if (octal.match(value).hasMatch()) {
    const int mode = value.toInt(nullptr, 8);
    if (mode == 0 || mode == 1) return true;
    constexpr int kOwnerReadWrite = 0600;
    constexpr int kOthers = 0007;
    return mode <= 0777 && (mode & kOwnerReadWrite) == kOwnerReadWrite && (mode & kOthers) == 0;
  }
  return isOneOf(value, {u"", u"true", u"false", u"yes", u"no", u"on", u"off"});
}

const QString kValueForm = QStringLiteral("the value is not one of the forms git writes there");

bool isSchemeCharacter(QChar c, bool first) {
  if (c.isLetter() && c.unicode() < 0x80) return true;
  if (first) return false;
  return (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-';
}

// The letters a URL scheme (or a transport helper's name) is made of, from
// the start of `address`.
QStringView schemeAt(QStringView address) {
  qsizetype end = 0;
  while (end < address.size() && isSchemeCharacter(address[end], end == 0)) ++end;
  return address.first(end);
}

bool hasControlCharacter(QStringView text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  }
  return false;
}

// "user@host" as ssh gets it: a dash in front would make it an option.
bool sshTargetLooksLikeOption(QStringView target) {
  const qsizetype at = target.lastIndexOf(u'@');
  return target.startsWith(u'-') || target.sliced(at + 1).startsWith(u'-');
}

const QString kDashReason = QStringLiteral("the address begins with a dash, which git could take for an option");

}  // namespace

std::optional<QString> refusedRemoteAddress(QStringView address) {
  if (address.isEmpty()) return QStringLiteral("the address is empty");
  if (hasControlCharacter(address)) return QStringLiteral("the address holds control characters");
  if (address.startsWith(u'-')) return kDashReason;
  const QStringView scheme = schemeAt(address);
  const QStringView rest = address.sliced(scheme.size());
  if (!scheme.isEmpty() && rest.startsWith(u"::")) {
    return QStringLiteral("the address uses %1::, which makes git run a program").arg(scheme);
  }
  if (!scheme.isEmpty() && rest.startsWith(u"://")) {
    if (std::find(kAllowedSchemes.begin(), kAllowedSchemes.end(), scheme) == kAllowedSchemes.end()) {
      return QStringLiteral("the address uses %1://, which git hands to a helper program").arg(scheme);
    }
    const QStringView afterScheme = rest.sliced(3);
    const qsizetype pathStart = afterScheme.indexOf(u'/');
    const QStringView authority = pathStart < 0 ? afterScheme : afterScheme.first(pathStart);
    if (scheme.contains(u"ssh") && sshTargetLooksLikeOption(authority)) return kDashReason;
    return std::nullopt;
  }
  // "user@host:path" is ssh when no slash comes before the colon; anything
  // else is a path on this machine.
  const qsizetype colon = address.indexOf(u':');
  const qsizetype slash = address.indexOf(u'/');
  if (colon >= 0 && (slash < 0 || colon < slash) && sshTargetLooksLikeOption(address.first(colon))) return kDashReason;
  return std::nullopt;
}

std::optional<SettingRefusal> refusalOf(const GitConfigEntry& entry) {
  const AllowedKey* allowed = allowedKey(entry);
  if (!allowed) return SettingRefusal{};
  if (!entry.hasValue && allowed->check != ValueCheck::boolean && allowed->check != ValueCheck::rebaseMode) {
    return SettingRefusal{QStringLiteral("the key has no value")};
  }
  const QString& value = entry.value;
  const auto formOk = [&](bool ok) -> std::optional<SettingRefusal> {
    if (ok) return std::nullopt;
    return SettingRefusal{kValueForm};
  };
  switch (allowed->check) {
    case ValueCheck::text: return formOk(!hasControlCharacter(value));
    case ValueCheck::boolean: return formOk(isBoolean(entry));
    case ValueCheck::formatVersion: return formOk(value == u"0" || value == u"1");
    case ValueCheck::autocrlf: return formOk(isBoolean(entry) || isOneOf(value, {u"input"}));
    case ValueCheck::eol: return formOk(isOneOf(value, {u"lf", u"crlf", u"native"}));
    case ValueCheck::logAllRefUpdates: return formOk(isBoolean(entry) || isOneOf(value, {u"always"}));
    case ValueCheck::objectFormat: return formOk(isOneOf(value, {u"sha1", u"sha256"}));
    case ValueCheck::branchName: return formOk(isPlainBranchName(value));
    case ValueCheck::remoteAddress:
      if (const auto reason = refusedRemoteAddress(value)) return SettingRefusal{*reason};
      return std::nullopt;
    case ValueCheck::rebaseMode: {
      const QString mode = value.trimmed().toLower();
      if (std::find(kRebaseModes.begin(), kRebaseModes.end(), mode) != kRebaseModes.end()) return std::nullopt;
      return SettingRefusal{QStringLiteral("only true, false or merges is allowed, an interactive rebase opens an editor")};
    }
    case ValueCheck::fetchRefspec: return refusedFetchRefspec(entry);
    case ValueCheck::mergeRef:
      return formOk(value.startsWith(u"refs/heads/") && isPlainBranchName(QStringView(value).sliced(11)));
    case ValueCheck::remoteName:
      if (const auto reason = refusedRemoteAddress(value)) return SettingRefusal{*reason};
      if (value == u"." || isPlainRemoteName(value)) return std::nullopt;
      return SettingRefusal{QStringLiteral("a branch's remote must be the name of a remote these settings define")};
    case ValueCheck::denyCurrentBranch:
      if (isBoolean(entry) || isOneOf(value, {u"refuse", u"warn", u"ignore"})) return std::nullopt;
      return SettingRefusal{QStringLiteral("only refuse, warn or ignore is allowed; updateInstead checks the pushed "
                                           "notes out on the far side, through its filters and hooks")};
    case ValueCheck::sharedRepository:
      if (keepsOtherUsersOut(entry)) return std::nullopt;
      return SettingRefusal{QStringLiteral("only umask, false, group or a mode that gives other users no access (such "
                                           "as 0600 or 0660) is allowed; this one lets every user of this computer "
                                           "read the notes or change the repository"),
                            false};
  }
  return SettingRefusal{};
}

bool isPlainRemoteName(QStringView name) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));
  return plain.match(name).hasMatch() && !name.contains(u"..");
}

QStringList farSideOverrides() {
  return {QStringLiteral("-c"), QStringLiteral("core.hooksPath=/dev/null"), QStringLiteral("-c"),
          QStringLiteral("core.fsmonitor=false"), QStringLiteral("-c"), QStringLiteral("core.alternateRefsCommand=true")};
}

QString folderRemoteProgram(const QString& program) {
  return QStringLiteral("git ") + farSideOverrides().join(u' ') + u' ' + program;
}

QStringList vaultGitOverrides() {
  const QStringList settings{
      QStringLiteral("core.hooksPath=/dev/null"),
      QStringLiteral("core.fsmonitor=false"),
      // A rebase replays commits and signs them as a commit would.
      QStringLiteral("commit.gpgSign=false"),
      QStringLiteral("tag.gpgSign=false"),
      QStringLiteral("push.gpgSign=false"),
      // A submodule is another repository with settings of its own.
      QStringLiteral("submodule.recurse=false"),
      QStringLiteral("fetch.recurseSubmodules=false"),
      QStringLiteral("push.recurseSubmodules=no"),
      QStringLiteral("diff.ignoreSubmodules=all"),
  };
  // Paths are file names, never patterns: "a[1].md" must not also stage
  // "a1.md" (nor force-add an ignored file that matches).
  QStringList arguments{QStringLiteral("--literal-pathspecs")};
  for (const QString& setting : settings) arguments << QStringLiteral("-c") << setting;
  return arguments;
}

}  // namespace brevio
