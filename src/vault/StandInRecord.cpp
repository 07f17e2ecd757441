#include "vault/StandInRecord.h"

#include <QByteArray>

#include <unistd.h>

#include <cstdio>

namespace brevio {

namespace {

void writeField(const QByteArray& field) {
  std::fwrite(field.constData(), 1, static_cast<size_t>(field.size()), stderr);
  std::fputc('\0', stderr);
}

// git's first request on the git protocol: four hex digits of length, then
// "git-upload-pack <path>\0host=<host>\0", up to its first NUL.
QByteArray gitRequest() {
  char length[5] = {};
  if (std::fread(length, 1, 4, stdin) != 4) return {};
  bool read = false;
  const int size = QByteArray(length, 4).toInt(&read, 16);
  if (!read || size < 4 || size > 65520) return {};
  QByteArray request(size - 4, '\0');
  if (std::fread(request.data(), 1, static_cast<size_t>(request.size()), stdin) != static_cast<size_t>(request.size()))
    return {};
  return request.first(request.contains('\0') ? request.indexOf('\0') : request.size());
}

}  // namespace

int recordWhatGitHanded(const QByteArray& role, const QList<QByteArray>& arguments) {
  writeField(kRecordStart);
  writeField(role);
  for (const QByteArray& argument : arguments) writeField(argument);
  if (role == "proxy") writeField(gitRequest());
  writeField(kRecordEnd);
  std::fflush(stderr);
  return 1;
}

}  // namespace brevio
