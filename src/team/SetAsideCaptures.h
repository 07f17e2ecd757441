#pragma once

#include "team/SharedBlob.h"

#include <QList>
#include <QString>

namespace brevio {

// Items from the phone that could not be filed into the vault (a name the
// file system refuses, a folder that cannot be written): kept here, one
// owner-only file each, so the feed moves on past them and nothing the phone
// sent is lost. Each pass offers them again; at most kMaxItems are kept.
class SetAsideCaptures {
 public:
  static constexpr int kMaxItems = 200;

  explicit SetAsideCaptures(QString folder) : m_folder(std::move(folder)) {}

  // False when the item could not be kept (the folder is full or unwritable).
  bool keep(const PulledNote& note, const QString& reason);
  void forget(const QString& noteId);
  // Oldest first; unreadable files are left where they are and skipped.
  QList<PulledNote> items() const;
  int count() const;

 private:
  QString fileOf(const QString& noteId) const;

  QString m_folder;
};

}  // namespace brevio
