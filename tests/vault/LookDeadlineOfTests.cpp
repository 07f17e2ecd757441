// The looks of these tests answer as a user's do, yet the machine running
// them may be far busier than a user's: their deadline is one that no look
// which answers at all can miss. A test of a look cut at its deadline sets
// its own.

#include "vault/ConfinedLook.h"

#include <chrono>

namespace {

const bool kLookDeadlineSet = [] {
  brevio::setLookDeadline(std::chrono::minutes(10));
  return true;
}();

}  // namespace
