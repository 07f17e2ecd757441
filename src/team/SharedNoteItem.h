#pragma once

#include <QDateTime>
#include <QString>

namespace brevio {

// A teammate's shared note as the library lists and reads it.
struct SharedNoteItem {
  QString id;  // the team note id
  QString title;
  QString author;
  QDateTime date;
  QString markdown;  // the body the reader shows
  bool isNew = false;  // this version was not opened yet

  bool operator==(const SharedNoteItem&) const = default;
};

}  // namespace brevio
