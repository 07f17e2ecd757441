#pragma once

#include "ui/HoverEffect.h"
#include "ui/IconVector.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace brevio {

class StyledButton;

// The block shown where content is not there yet: a mark, a headline, an
// optional line of explanation and up to two text buttons, centred in the
// space it is given and never wider than 320.
class EmptyState : public QWidget {
  Q_OBJECT

 public:
  struct Mark {
    enum class Kind { icon, logo, none };
    Kind kind = Kind::none;
    AppIcon icon = AppIcon::check;  // for Kind::icon
    static Mark glyph(AppIcon icon) { return {Kind::icon, icon}; }
    static Mark logo() { return {Kind::logo, AppIcon::check}; }
    static Mark none() { return {}; }
    bool operator==(const Mark& other) const {
      return kind == other.kind && (kind != Kind::icon || icon == other.icon);
    }
  };

  struct Content {
    Mark mark;
    QString headline;
    std::optional<QString> subline;
    std::optional<QString> actionTitle;
    std::function<void()> action;
    HoverRole actionRole = HoverRole::normal;
    std::optional<QString> secondaryTitle;
    std::function<void()> secondaryAction;
  };

  // The animated logo lives with the library views; they install how to
  // build it. Without a maker the logo mark keeps its place empty.
  using LogoMaker = std::function<QWidget*(const QColor& color, QWidget* parent)>;
  static void setLogoMaker(LogoMaker maker);

  explicit EmptyState(Content content, QWidget* parent = nullptr);

  const Content& content() const { return m_content; }
  QWidget* markView() const { return m_mark; }
  QLabel* headlineLabel() const { return m_headline; }
  QLabel* sublineLabel() const { return m_subline; }
  StyledButton* primaryButton() const { return m_primary; }
  StyledButton* secondaryButton() const { return m_secondary; }
  QWidget* block() const { return m_block; }

  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static constexpr int kMaxBlockWidth = 320;
  static constexpr int kSideMargin = 18;

  void applyColors();
  int blockWidth(int width) const;
  int blockHeight(int blockWidth) const;
  void placeBlock();

  Content m_content;
  QWidget* m_block = nullptr;
  QWidget* m_mark = nullptr;
  QLabel* m_headline = nullptr;
  QLabel* m_subline = nullptr;
  StyledButton* m_primary = nullptr;
  StyledButton* m_secondary = nullptr;
};

// A text button label drawn as glyph outlines (the empty state's and the
// banners' plain text buttons).
struct ButtonLabel;
ButtonLabel crispTextLabel(const QString& text, double size, QFont::Weight weight, std::function<QColor()> color);

}  // namespace brevio
