#pragma once

#include <QString>

#include <optional>

namespace brevio {

// The program interpreter (dynamic loader) an ELF executable names in its
// PT_INTERP header, read from the file; nullopt for a static program, a
// script or a file that is not a 64-bit or 32-bit little-endian ELF.
std::optional<QString> elfInterpreter(const QString& program);

}  // namespace brevio
