#include "platform/desktop/PostedKeys.h"

#include <algorithm>

namespace brevio {

void PostedKeys::post(unsigned keycode, bool down) {
  m_keys.push_back({keycode, down});
  if (m_keys.size() > kMostKept) m_keys.pop_front();
}

bool PostedKeys::claim(unsigned keycode, bool down) {
  const auto match =
      std::find_if(m_keys.begin(), m_keys.end(), [&](const Key& key) { return key.keycode == keycode && key.down == down; });
  if (match == m_keys.end()) return false;
  m_keys.erase(m_keys.begin(), match + 1);
  return true;
}

}  // namespace brevio
