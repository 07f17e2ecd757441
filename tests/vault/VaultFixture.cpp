#include "VaultFixture.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brevio::test {

VaultFixture::VaultFixture() : m_root(makeTempFolder(QStringLiteral("vault"))) {}

QString VaultFixture::write(const QString& relative, const QByteArray& content) const {
  const QString full = path(relative);
  QDir().mkpath(QFileInfo(full).path());
  QFile file(full);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
  file.write(content);
  return full;
}

QByteArray VaultFixture::read(const QString& relative) const {
  QFile file(path(relative));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QString noteText(const QStringList& frontmatter, const QString& body) {
  return QStringLiteral("---\n") + frontmatter.join(u'\n') + QStringLiteral("\n---\n") + body;
}

}  // namespace brevio::test
