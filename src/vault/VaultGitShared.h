#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringView>

#include <sys/stat.h>

#include <chrono>

namespace brevio {

// A git command of the vault that reaches no remote.
inline constexpr std::chrono::seconds kCommandTimeout{15};

inline QString gitDirOf(const QString& vault) { return QDir::cleanPath(vault) + QStringLiteral("/.git"); }

// One vault however its path is written, for what is kept per vault.
inline QString vaultKey(const QString& vault) { return QDir::cleanPath(vault); }

// What git answered, from its standard output alone, trimmed: beside a
// success its standard error may hold warnings (a settings or ignore file it
// could not read), which are no part of the answer.
inline QString answerOf(const QByteArray& standardOutput) { return QString::fromUtf8(standardOutput).trimmed(); }

// Whether anything, a dangling link too, is at `path`.
inline bool existsAt(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Git's English words in its output ("conflict", "nothing to commit").
inline bool containsIgnoringCase(const QString& text, QStringView word) {
  return text.contains(word, Qt::CaseInsensitive);
}

// `word` as a POSIX shell reads it back as one word, whatever it holds.
inline QString shellWord(const QString& word) {
  QString quoted = word;
  quoted.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + quoted + u'\'';
}

// As much of git's output as one log line carries.
inline QString first200(const QString& text) { return text.left(200); }

}  // namespace brevio
