// A notes folder whose web remote answers every request with a redirect to
// another repository on this computer: once the user allowed the remote's
// place, the app follows no redirect, nothing is asked of the place it
// points to, nothing of it lands in the notes folder's repository, and the
// library says why the notes do not sync and what to do.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "e2e/WorldGit.h"

#include "support/LoopbackServer.h"

#include <QFile>
#include <QMutexLocker>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

// Answers each request with a redirect to `target`, or, with no target, as
// a server that must never be asked (a 404); counts what it was asked.
class RedirectingWorker : public test::LoopbackWorker {
 public:
  explicit RedirectingWorker(QString target) : m_target(std::move(target)) {}
  int requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
  }

 protected:
  void serve(QTcpSocket* socket) override {
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
      m_heads[socket] += socket->readAll();
      const QByteArray& head = m_heads[socket];
      if (!head.contains("\r\n\r\n")) return;
      const QByteArray path = head.split(' ').value(1);
      {
        QMutexLocker lock(&m_mutex);
        ++m_requests;
      }
      const QByteArray reply =
          m_target.isEmpty()
              ? QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
              : "HTTP/1.1 301 Moved Permanently\r\nLocation: " + m_target.toUtf8() +
                    path.mid(path.indexOf("/notes.git") + 10) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      socket->write(reply);
      socket->disconnectFromHost();
      m_heads.remove(socket);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }

 private:
  QString m_target;
  QHash<QTcpSocket*, QByteArray> m_heads;
  int m_requests = 0;
};

TEST(E2EWebRemote, ARedirectToAnotherRepositoryHereIsNotFollowedAndTheLibrarySaysWhatToDo) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  test::LoopbackServer<RedirectingWorker> secret(QString{});
  ASSERT_TRUE(secret.listen());
  test::LoopbackServer<RedirectingWorker> moved(QStringLiteral("http://127.0.0.1:%1/secret.git").arg(secret.port()));
  ASSERT_TRUE(moved.listen());
  const QString vault = world.vault();
  ASSERT_TRUE(writeWorldFile(vault + QStringLiteral("/meetings/2026/03/standup.md"), "---\ntitle: Standup\n---\n"));
  QFile::remove(vault + QStringLiteral("/AGENTS.md"));
  QFile::remove(vault + QStringLiteral("/CLAUDE.md"));
  ASSERT_TRUE(world.commitVaultAsIs());
  ASSERT_EQ(gitIn(world, vault,
                  {"remote", "add", "origin", QStringLiteral("http://127.0.0.1:%1/notes.git").arg(moved.port())}),
            0);

  std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  // A place of this computer: asked for first, and allowed.
  ASSERT_TRUE(world.waitForLog(QStringLiteral("leads to http://127.0.0.1:%1/notes.git on this computer").arg(moved.port()),
                               60000))
      << world.appLog().toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("remote origin leads"), *window));
  world.screenshot(QStringLiteral("library-asks-before-syncing-with-a-web-remote-here"), *window);
  ASSERT_TRUE(clickText(world, QStringLiteral("Allow"), *window)) << world.desktop().readText(*window).toStdString();
  // The run the Allow let through meets the redirect, and says so.
  const bool said = waitForText(world, QStringLiteral("origin answered with a"), *window, 120000).has_value();
  world.screenshot(QStringLiteral("library-web-remote-redirect-not-followed"), *window);
  ASSERT_TRUE(said) << world.desktop().readText(*window).toStdString() << "\n" << world.appLog().toStdString();
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("returned error: 301"))) << world.appLog().toStdString();
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("redirect (git says"), *window))
      << world.desktop().readText(*window).toStdString();
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("set-url"), *window))
      << world.desktop().readText(*window).toStdString();
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("Allow"), *window))
      << "the answered Allow stayed: " << world.desktop().readText(*window).toStdString();
  // The remote was asked; where it pointed, never.
  EXPECT_GT(moved.worker()->requests(), 0);
  EXPECT_EQ(secret.worker()->requests(), 0) << world.appLog().toStdString();
  // Nothing came in: no remote branch, no fetched commit, only the notes' own history.
  EXPECT_EQ(gitOutputIn(world, vault, {"for-each-ref", "refs/remotes"}).trimmed(), QString());
  EXPECT_FALSE(QFile::exists(vault + QStringLiteral("/.git/FETCH_HEAD")));
  EXPECT_EQ(gitOutputIn(world, vault, {"rev-list", "--all", "--count"}).trimmed(),
            gitOutputIn(world, vault, {"rev-list", "HEAD", "--count"}).trimmed());
}

}  // namespace
}  // namespace brevio::e2e
