#pragma once

#include "ui/IconVector.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

class QPainter;

namespace brevio {

// The mark before a chip's text: none, a glyph or a dot.
struct TagChipDot {
  bool operator==(const TagChipDot&) const = default;
};
using TagChipLeading = std::variant<std::monostate, AppIcon, TagChipDot>;

struct TagChipOptions {
  bool active = false;  // the tag that filters the list
  TagChipLeading leading;
  std::optional<QString> accessibility;
  std::function<void()> onTap;
  std::function<void()> onRemove;
};

// The capsule that shows one tag: in lists, as a filter, and in the tag
// editor (with a remove button under the pointer).
class TagChip : public QWidget {
  Q_OBJECT

 public:
  using Dot = TagChipDot;
  using Leading = TagChipLeading;
  using Options = TagChipOptions;

  TagChip(const QString& tag, Options options = {}, QWidget* parent = nullptr);

  const QString& tag() const { return m_tag; }
  bool isHovered() const { return m_hover; }
  bool removeShown() const { return m_options.onRemove && m_hover; }
  // The spoken label: the override, else "Filter by tag …" for a chip that
  // filters, else "Tag …".
  static QString spokenLabel(const QString& tag, const Options& options);
  // The chip's size for a tag, without the remove button.
  static QSize chipSize(const QString& tag, const Leading& leading, bool withRemove = false);
  // Draws a chip into `rect` (lists paint chips without widgets).
  static void paint(QPainter& painter, const QRectF& rect, const QString& tag, const Options& options, bool hover,
                    const QWidget* look);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF removeRect() const;

  QString m_tag;
  Options m_options;
  bool m_hover = false;
};

}  // namespace brevio
