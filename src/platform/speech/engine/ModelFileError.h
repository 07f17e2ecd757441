#pragma once

#include <stdexcept>

namespace brevio::engine {

// A model file that cannot be used: missing, damaged or inconsistent. The
// message is a sentence that can be shown.
class ModelFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brevio::engine
