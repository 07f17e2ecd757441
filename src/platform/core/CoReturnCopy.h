#pragma once

#include <type_traits>

namespace brevio {

// QCoro's task promise takes a non-const lvalue handed to co_return by
// forwarding reference and moves from it, so `co_return m_kept;` leaves the
// member empty after the first caller. copyOf(m_kept) hands the promise a
// copy: whatever outlives the coroutine (a member, a capture, an element of
// a container, a value behind a pointer) is returned and stays as it was.
template <typename T>
[[nodiscard]] std::remove_cvref_t<T> copyOf(const T& value) {
  return value;
}

}  // namespace brevio
