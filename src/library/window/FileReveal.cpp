#include "library/window/FileReveal.h"

#include "platform/core/FileNameText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>

#include <optional>

#include <sys/stat.h>

namespace brevio {
namespace {

// The bytes `path` names on disk: as written, else as the listing shows a
// name that is not UTF-8 (escaped); none when neither is there.
std::optional<QByteArray> pathOnDisk(const QString& path) {
  struct stat status {};
  for (const QByteArray& bytes : {QFile::encodeName(path), filePathBytes(path)}) {
    if (::lstat(bytes.constData(), &status) == 0) return bytes;
  }
  return std::nullopt;
}

bool isFolderOnDisk(const QString& path) {
  struct stat status {};
  const std::optional<QByteArray> bytes = pathOnDisk(path);
  return bytes && ::stat(bytes->constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The address of the file by its bytes, so a name that is not UTF-8 is
// the file manager's to show as well.
QString addressOf(const QString& path) {
  const QByteArray bytes = pathOnDisk(path).value_or(QFile::encodeName(path));
  return QString::fromLatin1("file://" + bytes.toPercentEncoding("/"));
}

bool askFileManager(const QString& method, const QString& path) {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                     QStringLiteral("/org/freedesktop/FileManager1"),
                                                     QStringLiteral("org.freedesktop.FileManager1"), method);
  call << QStringList{addressOf(path)} << QString();
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

// The desktop's opener says only by its exit status whether any program
// took the folder: without a file manager it finds none and fails.
void openWithDesktopOpener(const QString& folder, RevealFailure onFailure) {
  auto* opener = new QProcess();
  const auto failed = [folder, onFailure] {
    if (!onFailure) return;
    // Gone while the opener looked for a program.
    onFailure(isFolderOnDisk(folder) ? noFileManagerSentence(folder) : notThereSentence(folder));
  };
  QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, failed](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    failed();
    opener->deleteLater();
  });
  QObject::connect(opener, &QProcess::finished, opener, [opener, failed](int exitCode, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || exitCode != 0) failed();
    opener->deleteLater();
  });
  // Its complaints (every browser it tried in vain) say nothing the sentence doesn't.
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setStandardErrorFile(QProcess::nullDevice());
  opener->start(QStringLiteral("xdg-open"), {addressOf(folder)});
}

}  // namespace

QString noFileManagerSentence(const QString& folder) {
  return QStringLiteral("Tavlin couldn't show the folder %1: no file manager is installed. Install a file manager, "
                        "or open the folder from a terminal.")
      .arg(folder);
}

RevealFailure failureShownBeside(QWidget* parent) {
  return [guarded = QPointer<QWidget>(parent), hadParent = parent != nullptr](const QString& why) {
    if (hadParent && !guarded) return;
    auto* alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Show in Files"), why, QMessageBox::Ok, guarded);
    alert->setObjectName(QStringLiteral("noFileManager"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextInteractionFlags(Qt::TextSelectableByMouse);
    alert->open();
  };
}

QString notThereSentence(const QString& path) {
  return QStringLiteral("Tavlin couldn't show %1: it is not there any more. It may have been moved or deleted, or be on "
                        "a drive that is not connected.")
      .arg(path);
}

void revealInFileManager(const QString& file, RevealFailure onFailure) {
  // Asked of the file system first: no program can show what is not there,
  // and a missing folder must not be blamed on the file manager.
  if (!pathOnDisk(file)) {
    if (onFailure) onFailure(notThereSentence(file));
    return;
  }
  if (askFileManager(QStringLiteral("ShowItems"), file)) return;
  openWithDesktopOpener(QFileInfo(file).absolutePath(), std::move(onFailure));
}

void openFolderInFileManager(const QString& folder, RevealFailure onFailure) {
  if (!isFolderOnDisk(folder)) {
    if (onFailure) onFailure(notThereSentence(folder));
    return;
  }
  if (askFileManager(QStringLiteral("ShowFolders"), folder)) return;
  openWithDesktopOpener(folder, std::move(onFailure));
}

}  // namespace brevio
