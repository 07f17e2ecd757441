#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace brevio {

class ClockTimer;
class FadingScrollView;
class NoteTextView;

// Hosts the note text view and keeps it in step with the Markdown its owner
// holds. Markdown from the owner replaces the text only when it differs from
// what this editor last loaded or handed out, so the owner's reload after a
// save keeps the caret and the undo history. Edits go out as Markdown 1.2 s
// after the last change, or at once on flush() and when the editor goes.
class NoteEditor : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSaveDelayMs = 1200;

  explicit NoteEditor(QWidget* parent = nullptr);
  ~NoteEditor() override;

  void load(const QString& markdown, const QString& baseFolder);
  void setOnChange(std::function<void(const QString& markdown)> onChange) { m_onChange = std::move(onChange); }
  void setOnDropFiles(std::function<QString(const QStringList& files)> onDropFiles);
  void setEditable(bool editable);
  // Room at the bottom: the text keeps this much clearance below its end,
  // and the vertical scroll bar stops this far above the bottom edge, clear
  // of the bars that float over the editor there.
  void setBottomInset(int points);
  int bottomInset() const;
  // How far the text fades out towards the top and bottom edges.
  void setFades(double top, double bottom);
  FadingScrollView* fades() const { return m_fades; }
  // A click on a link in the note: files inside the notes folder show in the
  // preview; web and mail addresses open after the user agrees; anything
  // else is refused with the reason. False when `href` is no link at all.
  bool openLink(const QString& href);
  // Hands out pending edits now.
  void flush();
  NoteTextView* textView() const { return m_textView; }
  QString lastSeen() const { return m_lastSeen; }

 private:
  void scheduleSave();
  void commit();

  NoteTextView* m_textView = nullptr;
  FadingScrollView* m_fades = nullptr;
  // Sits below the vertical scroll bar in its column and so ends it early.
  QWidget* m_scrollerInset = nullptr;
  QString m_baseFolder;
  std::function<void(const QString&)> m_onChange;
  std::unique_ptr<ClockTimer> m_saveTimer;
  QString m_lastSeen;
  bool m_loading = false;
};

// The owner's way to reach the editor on screen, which may be gone.
class NoteEditorHandle {
 public:
  void attach(NoteEditor* editor) { m_editor = editor; }
  NoteEditor* editor() const { return m_editor; }
  void flush() const {
    if (m_editor) m_editor->flush();
  }

 private:
  QPointer<NoteEditor> m_editor;
};

}  // namespace brevio
