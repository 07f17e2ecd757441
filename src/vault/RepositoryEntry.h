#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace brevio {

// The repository git's far side (upload-pack, receive-pack) works in when it
// is handed a folder path, found the way git finds it, byte for byte: the
// path without trailing slashes, then "<path>/.git", "<path>",
// "<path>.git/.git" and "<path>.git" in that order, each looked up by the
// kernel with links followed; the first that is a file or a folder git takes
// for a repository wins. A file there must read "gitdir: <folder>" (a
// relative folder taken from the file's own folder) and name a repository,
// else git stops.
struct EnteredRepository {
  QString candidate;  // the path git found, suffix and all
  QString entered;    // the folder git then works in, links resolved
  bool throughGitFile = false;
};

// nullopt where git would enter no repository (it stops with an error): no
// candidate is one, a file that is no valid pointer to a repository, a path
// that begins with "~" (which git expands with a home folder of its own).
std::optional<EnteredRepository> repositoryGitEnters(const QString& path);

// Git's own test of a HEAD file: a link into refs/, "ref:" followed by
// blanks as git counts them (space, tab, line feed, carriage return, and no
// other) and "refs/", or an object name; read as git reads it, at most 255
// bytes, ending at the first NUL.
bool isGitHead(const QByteArray& path);

}  // namespace brevio
