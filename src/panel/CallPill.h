#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

namespace brevio {

// The icon of a meeting application, found once per application id and
// remembered for the life of the process (a failed lookup included). On
// Linux the id is the application's desktop entry id; its icon comes from
// the entry's Icon= key, through the icon theme or as a file path.
class CallAppIcon : public QWidget {
  Q_OBJECT

 public:
  CallAppIcon(const std::optional<QString>& bundleID, double size, QWidget* parent = nullptr);

  static std::optional<QImage> icon(const std::optional<QString>& bundleID);
  static std::optional<QImage> findIcon(const QString& bundleID);
  // Tests replace the lookup; an empty function restores the real one.
  static void setFinderForTests(std::function<std::optional<QImage>(const QString&)> finder);

  bool hasImage() const { return m_image.has_value(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QImage> m_image;
  double m_size;
};

// The left end of the pill during a call: the application's icon, the call's
// name and "in call".
class CallPillLeading : public QWidget {
  Q_OBJECT

 public:
  CallPillLeading(const QString& name, const std::optional<QString>& bundleID, bool onDark, double edge,
                  QWidget* parent = nullptr);

  QString name() const { return m_name; }
  // The name as drawn, cut with an ellipsis when it is too long.
  QString shownName() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF rowRect() const;

  QString m_name;
  bool m_onDark;
  double m_edge;
  CallAppIcon* m_icon;
};

}  // namespace brevio
