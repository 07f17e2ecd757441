#pragma once

#include <QPixmap>
#include <QSizeF>
#include <QWidget>

#include <memory>

namespace brevio {

class LibraryState;

// The library's main view over the example library, drawn inside a
// window-like frame (rounded, edged and shadowed) and scaled to fit the
// stage. It is a picture of the real view: the example is for looking at.
class ExampleLibraryWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize kViewSize{1180, 760};

  ExampleLibraryWindow(LibraryState& state, QWidget* parent = nullptr);
  ~ExampleLibraryWindow() override;

  // The scale that fits a space of `available` points: 72 % of its width,
  // or its height (120 points at least), whichever is smaller.
  static double scaleFor(const QSizeF& available);
  double scale() const { return m_scale; }
  void setScale(double scale);
  // The size the window takes in its parent's layout at the scale.
  QSize scaledSize() const;

  const QPixmap& picture();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  LibraryState& m_state;
  // The view the picture is taken from; kept while the picture shows, since
  // its own work (list and detail loading) may still be under way. Its work
  // is queued to it, so deleting it drops that work.
  std::unique_ptr<QWidget> m_view;
  double m_scale = 0.5;
  QPixmap m_picture;
};

}  // namespace brevio
