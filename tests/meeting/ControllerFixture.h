// The meeting controller fixture under the name the recovery, import and
// question tests use.
#pragma once

#include "MeetingControllerFixture.h"

namespace brevio {
namespace controller_test {

using ControllerFixture = brevio::MeetingController;

}  // namespace controller_test
}  // namespace brevio
