#pragma once

#include <QString>

namespace brevio {

// This computer's name as teams and paired phones see it: the pretty host
// name of /etc/machine-info, else the host name.
QString thisComputerName();

}  // namespace brevio
