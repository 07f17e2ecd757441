#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

class ProgressRing;

// The small icon of an info panel: a picture, one of the application's named
// glyphs, a progress ring or a view of the owner's. Its default colour and
// ring thickness follow the panel style and section it is shown in.
struct Label {
  // A view handed in by the owner, drawn into the space the label gets.
  using ViewPainter = std::function<void(QPainter&, const QRectF&)>;

  struct Style {
    enum class Kind { image, systemImage, progress, customView };
    Kind kind = Kind::image;
    QImage image;
    QString systemName;
    std::optional<QColor> color;
    // The fraction of the ring to fill, owned elsewhere and read on every paint.
    std::shared_ptr<double> progress;
    ViewPainter overlay;
    QUuid contentID;
    ViewPainter view;

    // Cases differ; a progress style compares what its fraction reads now
    // (NaN never equal), a custom view only its content id.
    bool operator==(const Style& other) const;
  };

  QUuid id;  // fresh for every label made
  Style iconStyle;

  static Label image(QImage image);
  static Label systemImage(QString name, std::optional<QColor> color = std::nullopt);
  // `overlay`, when given, is built once now.
  static Label progress(std::shared_ptr<double> fraction, std::optional<QColor> color = std::nullopt,
                        const std::function<ViewPainter()>& overlay = {});
  static Label customView(const std::function<ViewPainter()>& view);
};

// The colour a glyph or ring takes without its own: white in a panel at the
// notch, the primary text colour anywhere else.
QColor defaultLabelColor(const QWidget* widget);

// Shows one label. A new label (another id) replaces the ring and its
// appear animation; a re-rendered one keeps them.
class LabelView : public QWidget {
  Q_OBJECT

 public:
  explicit LabelView(QWidget* parent = nullptr);

  void setLabel(const std::optional<Label>& label);
  const std::optional<Label>& label() const { return m_label; }
  ProgressRing* ring() const { return m_ring; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeRing();

  std::optional<Label> m_label;
  ProgressRing* m_ring = nullptr;
};

}  // namespace brevio
