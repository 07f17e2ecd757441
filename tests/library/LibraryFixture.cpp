#include "library/LibraryFixture.h"

#include "library/editor/NoteAttachments.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QWidget>

namespace brevio::test {
namespace {

QString git(const QString& folder, const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(QStringLiteral("/usr/bin/git"), arguments);
  process.waitForFinished(30000);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

}  // namespace

QString libraryNoteText(const QString& title, const QDateTime& date, const QStringList& tags, const QString& notes) {
  QStringList quoted;
  for (const QString& tag : tags) quoted << u'"' + tag + u'"';
  return QStringLiteral("---\ntitle: \"%1\"\ndate: %2\nsummary: \"A short talk about %1.\"\ntags: [%3]\n---\n\n# %1\n\n"
                        "## Notes\n\n%4\n\n## Transcript\n\n[0:01] You: Hello about %1.\n[0:05] Speaker 1: Indeed.\n")
      .arg(title, date.toUTC().toString(Qt::ISODate), quoted.join(QStringLiteral(", ")), notes);
}

MeetingNote memoryNote(const QString& id, const QString& title, const std::optional<QDateTime>& date,
                       const QStringList& tags, const QString& body) {
  MeetingNote note;
  note.id = id;
  note.title = title;
  note.date = date;
  note.tags = tags;
  note.body = body.isEmpty() ? QStringLiteral("# ") + title + QStringLiteral("\n\nNothing much.") : body;
  return note;
}

LibraryVault::LibraryVault() {
  m_root = makeTempFolder(QStringLiteral("vault"));
  QDir(m_root).mkpath(QStringLiteral("meetings"));
  m_defaults = std::make_unique<UserDefaults>(makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json"));
  UserDefaults::overrideStandard(m_defaults.get());
  m_defaults->set(QStringLiteral("vaultPath"), m_root);
  VaultGit::resetForTesting();
  VaultStore::setAttachmentsFolderLocator(&noteAttachmentsFolder);
}

LibraryVault::~LibraryVault() {
  VaultGit::queue().drain();
  VaultStore::setAttachmentsFolderLocator({});
  UserDefaults::overrideStandard(nullptr);
}

QString LibraryVault::add(const QString& relative, const QString& text) {
  const QString path = m_root + QStringLiteral("/meetings/") + relative;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(text.toUtf8());
  return path;
}

void LibraryVault::commitAll() {
  VaultGit::commit({QStringLiteral("meetings")}, QStringLiteral("Set-up"), m_root);
  VaultGit::queue().drain();
}

QString LibraryVault::lastCommitSubject() const {
  VaultGit::queue().drain();
  return git(m_root, {"log", "-1", "--format=%s"});
}

QStringList LibraryVault::lastCommitPaths() const {
  VaultGit::queue().drain();
  return git(m_root, {"show", "--name-only", "--format=", "HEAD"}).split(u'\n', Qt::SkipEmptyParts);
}

QString LibraryVault::read(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QString saveScreenshot(QWidget* widget, const QString& name) {
  QString folder = qEnvironmentVariable("BREVIO_SCREENSHOT_DIR");
  if (folder.isEmpty()) folder = QStringLiteral("/work/screens/hardening");
  if (!QDir(folder).exists()) folder = makeTempFolder(QStringLiteral("screens"));
  const QString path = folder + u'/' + name + QStringLiteral(".png");
  widget->grab().save(path);
  return path;
}

}  // namespace brevio::test
