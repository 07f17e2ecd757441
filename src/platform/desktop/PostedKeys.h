#pragma once

#include <cstddef>
#include <deque>

namespace brevio {

// The key events this program posted through XTest and has not yet seen
// come back, in the order it posted them. Every XTest client shares one
// device, so a synthetic key is ours only when it is the next we posted.
//
// No clock bounds the wait: on a busy machine the server hands our own keys
// back seconds late, and a key taken for the user's then reads as an edit.
// The server keeps one client's requests in order, so a key seen back says
// that every one posted before it, still unseen, never will be (a press of a
// modifier the device holds already makes no event).
class PostedKeys {
 public:
  void post(unsigned keycode, bool down);
  // Whether a key from the XTest device is one we posted; taking it forgets
  // the ones posted before it.
  bool claim(unsigned keycode, bool down);
  void clear() { m_keys.clear(); }
  std::size_t size() const { return m_keys.size(); }

  // Keys never seen back are dropped past this many.
  static constexpr std::size_t kMostKept = 512;

 private:
  struct Key {
    unsigned keycode = 0;
    bool down = false;
  };
  std::deque<Key> m_keys;
};

}  // namespace brevio
