#pragma once

#include <QByteArray>
#include <QString>

namespace brevio {

// A file name is bytes: the kernel keeps whatever bytes a program gave it,
// UTF-8 or not. These two turn a name into the text every road shows (the
// listing, search, the library, the phone, an export) and back, so that a
// name is never dropped nor read back as another file's:
// - a name of valid UTF-8 that holds no "\x" is its text, as it is;
// - any other name is escaped: each byte that is not UTF-8 becomes "\xHH"
//   (two upper-case hex digits) and each backslash "\\".
// Every escaped name holds "\x" and no plain one does, so the text of a
// name gives back exactly its bytes.
QString fileNameText(const QByteArray& name);
QByteArray fileNameBytes(const QString& text);

// The same for "/"-separated paths, one component at a time.
QString filePathText(const QByteArray& path);
QByteArray filePathBytes(const QString& text);

}  // namespace brevio
