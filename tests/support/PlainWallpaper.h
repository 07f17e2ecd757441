#pragma once

#include <QColor>
#include <QTemporaryDir>

namespace brevio::test {

// The desktop picture the glass is baked from, for its lifetime: one plain
// colour (none for an invalid colour, where the glass falls back to its
// gradient). Set in the standard user defaults, removed again at the end.
class PlainWallpaper {
 public:
  explicit PlainWallpaper(const QColor& colour);
  ~PlainWallpaper();
  PlainWallpaper(const PlainWallpaper&) = delete;
  PlainWallpaper& operator=(const PlainWallpaper&) = delete;

  bool ready() const { return m_ready; }

 private:
  QTemporaryDir m_folder;
  bool m_ready = false;
};

}  // namespace brevio::test
