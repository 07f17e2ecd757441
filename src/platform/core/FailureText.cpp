#include "platform/core/FailureText.h"

namespace brevio {

QString failureText(const std::exception_ptr& failure, const QString& unknown) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return unknown;
  }
}

}  // namespace brevio
