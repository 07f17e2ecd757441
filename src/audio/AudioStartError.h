#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace brevio {

// The error of every microphone start: a sentence for the user, a detail for
// the logs, and whether another attempt may help (only those are retried).
class AudioStartError : public std::exception {
 public:
  AudioStartError(QString user, QString technical, bool isTransient)
      : m_user(std::move(user)), m_technical(std::move(technical)), m_transient(isTransient), m_what(m_user.toUtf8()) {}

  const QString& user() const { return m_user; }
  const QString& technical() const { return m_technical; }
  bool isTransient() const { return m_transient; }
  const char* what() const noexcept override { return m_what.constData(); }

  // Collapses every run of white space and control characters to one space,
  // turns "<" and ">" into "(" and ")", and trims the ends. Names and device
  // texts pass through it before they reach a note or a log.
  static QString condensed(const QString& text);

 private:
  QString m_user;
  QString m_technical;
  bool m_transient;
  QByteArray m_what;
};

}  // namespace brevio
