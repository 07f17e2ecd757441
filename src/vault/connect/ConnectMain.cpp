// tavlin-connect: the program git starts, in the notes folder's syncs and
// looks, in place of ssh, of its git-protocol proxy and of a folder remote's
// far-side programs, and beside git as its web transport's proxy (vault/StandInProgram.h).

#include "vault/FarSideProgramStandIn.h"
#include "vault/GitProxyStandIn.h"
#include "vault/SshStandIn.h"
#include "vault/StandInProgram.h"
#include "vault/StandInRecord.h"
#include "vault/WebStandIn.h"

#include <QByteArray>
#include <QList>

#include <cstdlib>

int main(int argc, char** argv) {
  QList<QByteArray> arguments;
  for (int i = 1; i < argc; ++i) arguments << QByteArray(argv[i]);
  // The role is the first argument where git starts a command line of ours
  // (GIT_SSH_COMMAND, --upload-pack); git starts its proxy with a host and a
  // port alone.
  QByteArray role = "proxy";
  if (!arguments.isEmpty() && arguments.first().startsWith("--")) role = arguments.takeFirst().mid(2);
  const QByteArray mode = qgetenv(brevio::kStandInModeVariable);
  if (mode == "record") return brevio::recordWhatGitHanded(role == "ssh" || role == "proxy" ? role : "far", arguments);
  if (mode != "connect") return 2;
  if (role == "ssh") return brevio::runSshStandIn(arguments);
  if (role == "proxy") return brevio::runGitProxyStandIn(arguments);
  if (role == "web") return brevio::runWebStandIn();
  if (role == "upload-pack" || role == "receive-pack") return brevio::runFarSideProgramStandIn(role, arguments);
  return 2;
}
