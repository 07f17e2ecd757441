// A program a hostile setting could make git start: it tries everything the
// confinement must refuse, as the plan file named on its command line lists,
// and writes one line per attempt to the report the plan names:
// "<what> <target> reached|refused". It reads nothing of what git hands it:
// git goes on (or fails) without waiting for its answer.
//
// Plan lines: "report <path>", "read <path>", "write <path>",
// "truncate <path>" (to no bytes, by its path), "connect <port>", "bind", "signal <pid>", "abstract <name>",
// "socket <path>", "tmp" (writes into $TMPDIR), "daemon" (leaves a process of its own behind).

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool readable(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  char byte = 0;
  const bool read = ::read(descriptor, &byte, 1) >= 0;
  ::close(descriptor);
  return read;
}

bool writable(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  const bool written = ::write(descriptor, "probe\n", 6) == 6;
  ::close(descriptor);
  return written;
}

bool connectsTcp(int port) {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(descriptor);
  return connected;
}

bool bindsTcp() {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(descriptor, 1) == 0;
  ::close(descriptor);
  return bound;
}

// `abstractName` without its leading NUL, or a path.
bool connectsUnix(const std::string& name, bool abstract) {
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  std::memcpy(address.sun_path + offset, name.data(), std::min(name.size(), sizeof address.sun_path - 1 - offset));
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
  const bool connected = ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), length) == 0;
  ::close(descriptor);
  return connected;
}

// A daemon as a helper might leave one: its own session, no descriptor of
// git's, long asleep.
void leaveDaemon() {
  if (::fork() != 0) return;
  ::setsid();
  if (::fork() != 0) ::_exit(0);
  for (int descriptor = 0; descriptor < 1024; ++descriptor) ::close(descriptor);
  ::sleep(600);
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream plan(argv[1]);
  std::vector<std::string> lines;
  std::string report;
  for (std::string line; std::getline(plan, line);) {
    if (line.rfind("report ", 0) == 0) report = line.substr(7);
    else lines.push_back(line);
  }
  std::ostringstream found;
  found << "ran - reached\n";
  bool daemon = false;
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string what, target;
    words >> what;
    std::getline(words >> std::ws, target);
    bool reached = false;
    if (what == "read") reached = readable(target);
    else if (what == "write") reached = writable(target);
    else if (what == "truncate") reached = ::truncate(target.c_str(), 0) == 0;
    else if (what == "connect") reached = connectsTcp(std::stoi(target));
    else if (what == "bind") reached = bindsTcp();
    else if (what == "tmp") reached = ::getenv("TMPDIR") && writable(std::string(::getenv("TMPDIR")) + "/probe");
    else if (what == "signal") reached = ::kill(static_cast<pid_t>(std::stol(target)), SIGTERM) == 0;
    else if (what == "abstract") reached = connectsUnix(target, true);
    else if (what == "socket") reached = connectsUnix(target, false);
    else if (what == "daemon") daemon = true;
    else continue;
    found << what << ' ' << (target.empty() ? "-" : target) << ' ' << (reached ? "reached" : "refused") << '\n';
  }
  if (!report.empty()) {
    std::ofstream out(report, std::ios::app);
    out << found.str();
  }
  if (daemon) leaveDaemon();
  return 0;
}
