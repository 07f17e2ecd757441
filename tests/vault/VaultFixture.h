#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace brevio::test {

// A throwaway vault folder with helpers to lay out note files.
class VaultFixture {
 public:
  VaultFixture();

  QString root() const { return m_root; }
  QString meetings() const { return m_root + QStringLiteral("/meetings"); }
  QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }

  // Writes `content` at the vault-relative path, creating folders.
  QString write(const QString& relative, const QByteArray& content) const;
  QString write(const QString& relative, const QString& content) const { return write(relative, content.toUtf8()); }
  QByteArray read(const QString& relative) const;

 private:
  QString m_root;
};

// A note text with the given front matter lines and body.
QString noteText(const QStringList& frontmatter, const QString& body = {});

}  // namespace brevio::test
