#pragma once

#include "team/TeamPaths.h"

#include <QMap>
#include <QString>

namespace brevio {

// A device's name as this computer shows it: what the device claims, made
// one line (runs of white space, line breaks and control characters become
// single spaces), "<" and ">" turned into "(" and ")" so it can never read as
// markup, at most 60 characters, trimmed. Empty when nothing is left.
QString cleanedDeviceName(const QString& name);

// The slot's "device-names.json" (device id -> display name); empty when
// missing or undecodable.
QMap<QString, QString> readDeviceNames(const TeamPaths& paths);
// Writes the whole map (pretty-printed, keys sorted) atomically. Throws
// std::runtime_error when it cannot.
void writeDeviceNames(const QMap<QString, QString>& names, const TeamPaths& paths);

}  // namespace brevio
