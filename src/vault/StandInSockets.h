#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <optional>

namespace brevio {

// What the stand-ins (StandInProgram.h) connect and carry bytes with: plain
// blocking descriptors, in a process of one connection.

// A TCP connection to exactly `address` and `port`; -1 where none was made.
int connectedTo(const QHostAddress& address, quint16 port);

// Writes or reads all of `size` bytes; false where the other side ended first.
bool writeAll(int descriptor, const char* bytes, qsizetype size);
bool readExactly(int descriptor, char* bytes, qsizetype size);

// Carries bytes both ways, what `input` gives to `socket` and what `socket`
// gives to `output`, until `socket` closes; the end of `input` ends the
// writing half of `socket`. The exit code: 0 for an orderly end.
int relay(int socket, int input, int output);

}  // namespace brevio
