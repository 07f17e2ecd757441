#pragma once

#include <QString>

namespace brevio {

// Where on this computer git's far side works for a remote's address: a
// folder address (a path, file://) runs it as a child of git; an address
// that leads back to this computer (ssh://, scp-like "host:path", git://,
// http(s):// to loopback, localhost, this machine's names or addresses)
// runs it under this computer's ssh server, git daemon or web server, in the
// folder its path names. Either way it runs with that folder's repository,
// its settings and hooks.
struct FarSideFolder {
  enum class Reach {
    elsewhere,  // another computer: nothing here to judge
    folder,     // `path` on this computer
    unknown,    // this computer, but which folder cannot be told (`why`)
  };
  enum class Runner {
    git,     // git's local transport: the far side takes the command's overrides
    ssh,     // a shell the ssh server starts: it takes them too
    server,  // a git daemon or web server: its own settings, none of ours
  };
  Reach reach = Reach::elsewhere;
  Runner runner = Runner::git;
  QString path;  // absolute, as the far side is handed it
  QString why;   // a clause: why the folder cannot be told
};

// Reads `address` as git does (git runs with the vault as its working
// folder); the one reader of remote addresses.
FarSideFolder farSideFolderOf(const QString& vault, const QString& address);

// Whether `host` (a name or an address, as an address writes it) is this
// computer: loopback, localhost, this machine's host names, or one of the
// addresses of its interfaces, also where the system's resolver names one.
bool isThisComputer(const QString& host);

}  // namespace brevio
