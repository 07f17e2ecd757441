#pragma once

#include "ui/NoteBlockKind.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

class QLabel;
class QPushButton;

namespace brevio {

// One row of rendered note Markdown: the source line it came from, its kind
// and the text it shows.
struct DisplayBlock {
  int index = 0;
  NoteBlockKind kind;
  QString content;
  bool operator==(const DisplayBlock&) const = default;
};

// Note Markdown in the editor's block grammar, as rows; blank lines give none.
QList<DisplayBlock> renderBlocks(const QString& markdown);
// The Markdown with the task on `line` ticked or unticked; other text as is.
QString toggleTask(const QString& markdown, int line);

// Note Markdown shown read-only, in the editor's fonts. Check boxes can be
// clicked only when the caller takes the toggled Markdown.
class NotesMarkdownView : public QWidget {
  Q_OBJECT

 public:
  using Toggle = std::function<void(const QString& markdown)>;
  explicit NotesMarkdownView(const QString& markdown, Toggle onToggle = {}, QWidget* parent = nullptr);

  // What a click on a link does: the application asks before a link leaves
  // it. Without one, links open nothing.
  using LinkOpener = std::function<void(const QString& href, QWidget* from)>;
  static void setLinkOpener(LinkOpener opener);
  static const LinkOpener& linkOpener();

  const QList<DisplayBlock>& blocks() const { return m_blocks; }
  // What a click on the box of the block from source line `line` does.
  void clickTask(int line);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void colourMarkers();

  QString m_markdown;
  Toggle m_onToggle;
  QList<DisplayBlock> m_blocks;
  // Bullets and numbers, and the task boxes with whether each is ticked:
  // their colours are drawn from the appearance and follow a switch.
  QList<QLabel*> m_markers;
  QList<std::pair<QPushButton*, bool>> m_taskBoxes;
};

}  // namespace brevio
