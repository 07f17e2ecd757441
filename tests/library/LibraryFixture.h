#pragma once

#include "library/window/LibraryServices.h"
#include "platform/core/UserDefaults.h"
#include "vault/MeetingNote.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>

namespace brevio::test {

// A note file's text: front matter with the title, date and tags, a summary
// line, notes and a short transcript.
QString libraryNoteText(const QString& title, const QDateTime& date, const QStringList& tags = {},
                        const QString& notes = QStringLiteral("- We agreed on the plan."));

// The app shows dates in its locale, the system's, which is QLocale's
// default: this sets the default for its lifetime.
class DefaultLocale {
 public:
  explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
  ~DefaultLocale() { QLocale::setDefault(m_before); }
  DefaultLocale(const DefaultLocale&) = delete;
  DefaultLocale& operator=(const DefaultLocale&) = delete;

 private:
  QLocale m_before;
};

// An in-memory note, as the vault would list it.
MeetingNote memoryNote(const QString& id, const QString& title, const std::optional<QDateTime>& date,
                       const QStringList& tags = {}, const QString& body = {});

// A vault folder set as the current one in fresh user defaults, with a git
// repository holding its notes.
class LibraryVault {
 public:
  LibraryVault();
  ~LibraryVault();

  QString root() const { return m_root; }
  // Writes a note below meetings/ and returns its path.
  QString add(const QString& relative, const QString& text);
  // Commits everything written so far, so tests see only their own commits.
  void commitAll();
  // The subject of the newest commit, and the paths it touched.
  QString lastCommitSubject() const;
  QStringList lastCommitPaths() const;
  QString read(const QString& path) const;

 private:
  QString m_root;
  std::unique_ptr<UserDefaults> m_defaults;
};

// Where a test's screenshots go: $BREVIO_SCREENSHOT_DIR, else
// /work/screens/hardening when it exists, else the test's temporary folder. Returns the saved path.
QString saveScreenshot(class QWidget* widget, const QString& name);

}  // namespace brevio::test
