#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace brevio {

class ClockTimer;

// What Return makes of a typed entry: "#" marks, outer spaces and line ends
// stripped, commas turned into spaces, double spaces halved once, trimmed.
// Empty when nothing is left.
QString normalizedTagEntry(const QString& draft);
// The tag Return adds for a draft: its normalised entry, spelled as the
// suggestion it matches in any letter case. Empty when nothing is left.
QString tagForEntry(const QString& draft, const QStringList& suggestions);
// The suggestions to offer for a draft: those not on the note in any letter
// case that contain the draft (stripped of spaces and "#"), in their order.
QStringList filteredTagSuggestions(const QStringList& suggestions, const QStringList& tags, const QString& draft);
// The tags with `tag` appended, or nothing when it is there in any case.
std::optional<QStringList> addingTag(const QStringList& tags, const QString& tag);
// The tags without every spelling of `tag`.
QStringList removingTag(const QStringList& tags, const QString& tag);

// The floating menu of tag suggestions under a tag field: a column of rows,
// as tall as its rows up to `cap`, then scrolling.
class TagSuggestionMenu : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 180;
  // Room around the card for its shadow.
  static constexpr int kShadowSide = 10;
  static constexpr int kShadowTop = 2;
  static constexpr int kShadowBottom = 16;

  TagSuggestionMenu(std::function<void(const QString&)> onPick, int cap = 200, QWidget* parent = nullptr);
  void setTags(const QStringList& tags);
  const QStringList& tags() const { return m_tags; }
  QWidget* rowFor(const QString& tag) const;
  // The card's height: its rows plus 8 points, at most the cap.
  int cardHeight() const { return m_cardHeight; }
  // Where the card stands inside the widget.
  static QPoint cardOffset();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void(const QString&)> m_onPick;
  int m_cap;
  int m_cardHeight = 0;
  QStringList m_tags;
  QScrollArea* m_scroll = nullptr;
  QWidget* m_column = nullptr;
};

// The tag row of one note: its chips, each removable, an entry field and
// the suggestions menu. It changes only its own list and reports every
// change; writing the note is the caller's work.
class TagEditor : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFieldWidth = 72;
  static constexpr int kCloseDelayMs = 150;

  TagEditor(QStringList tags, QStringList suggestions, std::function<void(const QStringList&)> onChange,
            QWidget* trailing = nullptr, QWidget* parent = nullptr);
  ~TagEditor() override;

  const QStringList& tags() const { return m_tags; }
  void setTags(const QStringList& tags);
  void setSuggestions(const QStringList& suggestions);
  QLineEdit* field() const { return m_field; }
  TagSuggestionMenu* menu() const { return m_menu; }
  bool menuOpen() const { return m_menuOpen; }
  // The menu shows while open and while something matches.
  bool menuShown() const;
  int fieldWidth() const;

  // Return in the field; a pick in the menu; a chip's remove button.
  void commit();
  void add(const QString& tag);
  void remove(const QString& tag);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildChips();
  void refreshMenu();
  void focusChanged(bool focused);

  QStringList m_tags;
  QStringList m_suggestions;
  std::function<void(const QStringList&)> m_onChange;
  QWidget* m_trailing = nullptr;
  QHBoxLayout* m_row = nullptr;
  QList<QWidget*> m_chips;
  QLineEdit* m_field = nullptr;
  QPointer<TagSuggestionMenu> m_menu;  // lives in the window while shown
  bool m_menuOpen = false;
  std::unique_ptr<ClockTimer> m_closeWork;  // the pending close of the menu
};

}  // namespace brevio
