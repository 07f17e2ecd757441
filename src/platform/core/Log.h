#pragma once

#include <QDebug>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace brevio {

// Declares a logging category named "in.corvellan.Brevio.<Name>":
//   BREVIO_LOG_CATEGORY(lcVault, "Vault")   (in one .cpp)
//   qCInfo(lcVault) << "vault: listed" << count << "notes";
#define BREVIO_LOG_CATEGORY(identifier, name) \
  Q_LOGGING_CATEGORY(identifier, "in.corvellan.Brevio." name, QtDebugMsg)
#define BREVIO_DECLARE_LOG_CATEGORY(identifier) Q_DECLARE_LOGGING_CATEGORY(identifier)

// An argument that carries user content. It is never written to the log: the
// line shows "<private>" in its place.
struct Private {
  QString text;
  explicit Private(QString value) : text(std::move(value)) {}
};

// An argument that may be correlated across lines but not read: the log shows
// a short hash salted per process ("mask.hash" arguments).
struct Masked {
  QString text;
  explicit Masked(QString value) : text(std::move(value)) {}
};

QDebug operator<<(QDebug debug, const Private& value);
QDebug operator<<(QDebug debug, const Masked& value);
QString maskedHash(const QString& text);

// Routes Qt's messages to the systemd journal (with BREVIO_SUBSYSTEM and
// BREVIO_CATEGORY fields) and, when stderr is a terminal or `alwaysToStderr`
// is set, to stderr as well.
void installLogHandler(bool alwaysToStderr = false);

// Captures log lines while it lives, for tests. Each line reads
// "<category> <message>", with the category's "in.corvellan.Brevio." prefix
// dropped.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList lines() const;
  bool contains(const QString& fragment) const;
  void clear();

 private:
  friend void captureLine(const QString& line);
  mutable QMutex m_mutex;
  QStringList m_lines;
  QtMessageHandler m_previous = nullptr;
};

}  // namespace brevio
