#include "library/editor/NoteDocument.h"
#include "library/editor/NoteEditor.h"
#include "library/editor/NoteFileChip.h"
#include "library/editor/NoteTextView.h"
#include "library/editor/NoteThumbnailCache.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace brevio {
namespace {

QString shotsFolder(const QString& fallback) {
  return QDir(QStringLiteral("/work/screens/icons")).exists() ? QStringLiteral("/work/screens/icons") : fallback;
}

// Types `keys` into a fresh editor holding `start`; "\n" is Return, "\t" Tab,
// "\b" Backspace.
QString typed(const QString& start, const QString& keys) {
  NoteTextView view;
  markdownToAttributed(start, *view.document());
  view.moveCursor(QTextCursor::End);
  for (const QChar c : keys) {
    if (c == u'\n') QTest::keyClick(&view, Qt::Key_Return);
    else if (c == u'\t') QTest::keyClick(&view, Qt::Key_Tab);
    else if (c == u'\b') QTest::keyClick(&view, Qt::Key_Backspace);
    else QTest::keyClicks(&view, QString(c));
  }
  return attributedToMarkdown(*view.document());
}

TEST(NoteTextViewTest, TypedMarkdownHabitsBecomeBlocksAndRunsWithTheSameMarkdown) {
  struct Case {
    const char* start;
    const char* keys;
    const char* markdown;
  };
  const Case cases[] = {
      {"", "# Title", "# Title"},
      {"", "### Small", "### Small"},
      {"", "#### four", "#### four"},
      {"", "- item\nnext", "- item\n- next"},
      {"", "- item\n\nbody", "- item\nbody"},
      {"", "1. one\ntwo\nthree", "1. one\n2. two\n3. three"},
      {"", "42. answer", "1. answer"},
      {"", "3) no", "3) no"},
      {"", "[x] done\nopen", "- [x] done\n- [ ] open"},
      {"", "[] box", "- [ ] box"},
      {"", "[y] no", "[y] no"},
      {"", "> quoted", "> quoted"},
      {"", "# Head\nbody", "# Head\nbody"},
      {"", "a *word* b", "a *word* b"},
      {"", "**strong** end", "**strong** end"},
      {"", "_under_ x", "_under_ x"},
      {"", "snake_case_name", "snake_case_name"},
      {"", "run `code` now", "run `code` now"},
      {"", "see [site](https://example.com) ok", "see [site](https://example.com) ok"},
      {"", "**** x", "**** x"},
      {"", "- a\n\tb", "- a\n  - b"},
      {"", "- a\n\tb\n\nc", "- a\n  - b\n- c"},
      {"  - deep", "", "  - deep"},
      {"body", "\nx", "body\nx"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(typed(QString::fromUtf8(c.start), QString::fromUtf8(c.keys)).toStdString(), std::string(c.markdown))
        << "typing " << c.keys;
}

TEST(NoteTextViewTest, BackspaceAtAnItemsStartOutdentsBeforeItTurnsToText) {
  NoteTextView view;
  markdownToAttributed(QStringLiteral("    - deep"), *view.document());
  view.moveCursor(QTextCursor::StartOfBlock);
  QTest::keyClick(&view, Qt::Key_Backspace);
  EXPECT_EQ(attributedToMarkdown(*view.document()), QStringLiteral("  - deep"));
  QTest::keyClick(&view, Qt::Key_Backspace);
  QTest::keyClick(&view, Qt::Key_Backspace);
  EXPECT_EQ(attributedToMarkdown(*view.document()), QStringLiteral("deep"));
}

TEST(NoteTextViewTest, EachConversionIsOneUndoStep) {
  NoteTextView view;
  QTest::keyClicks(&view, QStringLiteral("a *b*"));
  EXPECT_EQ(view.toPlainText(), QStringLiteral("a b"));
  view.undo();
  EXPECT_EQ(attributedToMarkdown(*view.document()).toStdString(), "a *b*");
}

TEST(NoteTextViewTest, ShortcutsChangeTheBlockAndToggleBack) {
  NoteTextView view;
  QTest::keyClicks(&view, QStringLiteral("plan"));
  QTest::keyClick(&view, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(attributedToMarkdown(*view.document()), QStringLiteral("## plan"));
  QTest::keyClick(&view, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(attributedToMarkdown(*view.document()), QStringLiteral("plan"));
  QTest::keyClick(&view, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(attributedToMarkdown(*view.document()), QStringLiteral("- [ ] plan"));
  view.selectAll();
  QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(attributedToMarkdown(*view.document()), QStringLiteral("- [ ] **plan**"));
}

TEST(NoteTextViewTest, BoldFollowsTheSelectionsFirstCharacter) {
  struct Case {
    const char* start;
    int from;
    int to;
    const char* markdown;
  };
  const Case cases[] = {
      {"**bold** plain", 1, 10, "**b**old plain"},
      {"**bold** plain", 0, 10, "bold plain"},
      {"plain **bold**", 0, 8, "**plain bold**"},
  };
  for (const Case& c : cases) {
    NoteTextView view;
    markdownToAttributed(QString::fromUtf8(c.start), *view.document());
    QTextCursor selection(view.document());
    selection.setPosition(c.from);
    selection.setPosition(c.to, QTextCursor::KeepAnchor);
    view.setTextCursor(selection);
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(attributedToMarkdown(*view.document()).toStdString(), std::string(c.markdown)) << c.start;
    EXPECT_EQ(view.undoActionName(), QStringLiteral("Bold"));
  }
}

TEST(NoteTextViewTest, EveryBlockEditIsOneUndoStepWithItsName) {
  struct Case {
    const char* start;
    std::function<void(NoteTextView&)> act;
    const char* name;
    const char* after;
  };
  const auto keys = [](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return [key, mods](NoteTextView& view) { QTest::keyClick(&view, Qt::Key(key), mods); };
  };
  const auto text = [](const char* typed) {
    return [typed](NoteTextView& view) { QTest::keyClicks(&view, QString::fromUtf8(typed)); };
  };
  const Case cases[] = {
      {"plan", keys(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier), "Change Block", "# plan"},
      {"- item", keys(Qt::Key_Tab), "Indent", "  - item"},
      {"  - item", keys(Qt::Key_Backtab, Qt::ShiftModifier), "Outdent", "- item"},
      {"", text("- "), "Change Block", "-"},
      {"", text("a *b*"), "Italic", "a *b*"},
      {"", text("a **b**"), "Bold", "a **b**"},
      {"", text("a `b`"), "Code", "a `b`"},
      {"", text("[s](https://e.com)"), "Link", "[s](https://e.com)"},
  };
  for (const Case& c : cases) {
    NoteTextView view;
    markdownToAttributed(QString::fromUtf8(c.start), *view.document());
    view.document()->clearUndoRedoStacks();
    view.moveCursor(QTextCursor::End);
    const QString before = attributedToMarkdown(*view.document());
    c.act(view);
    EXPECT_EQ(view.undoActionName().toStdString(), std::string(c.name)) << c.start;
    view.undo();
    if (std::string(c.start).empty()) {
      // Typed text: the conversion goes back to the characters as typed.
      EXPECT_EQ(attributedToMarkdown(*view.document()).toStdString(), std::string(c.after)) << c.name;
    } else {
      EXPECT_EQ(attributedToMarkdown(*view.document()), before) << c.name;
    }
    EXPECT_EQ(view.redoActionName().toStdString(), std::string(c.name));
  }
}

TEST(NoteTextViewTest, TheRightClickMenuOffersBlocksAndEmphasisAheadOfEditing) {
  NoteTextView view;
  markdownToAttributed(QStringLiteral("    - deep item"), *view.document());
  view.moveCursor(QTextCursor::End);
  QTest::keyClick(&view, Qt::Key_Tab);
  std::unique_ptr<QMenu> menu(view.createBlockContextMenu(QPoint(5, 5)));
  QStringList titles;
  for (QAction* action : menu->actions()) titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
  ASSERT_GE(titles.size(), 14);
  EXPECT_EQ(titles.mid(0, 13), (QStringList{"Heading", "Subheading", "Small Heading", "Body Text", "-", "Bullet List",
                                           "Numbered List", "Checklist", "Quote", "-", "Bold", "Italic", "-"}));
  const auto item = [&](const QString& title) { return menu->actions().at(titles.indexOf(title)); };
  EXPECT_TRUE(item("Bullet List")->isChecked());  // a list at any level
  EXPECT_FALSE(item("Heading")->isChecked());
  EXPECT_EQ(item("Bold")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
  EXPECT_EQ(item("Numbered List")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_7));
  EXPECT_TRUE(titles.contains(QStringLiteral("&Undo Indent"))) << titles.join(u'|').toStdString();

  // A numbered item keeps the level the bullet had.
  item("Numbered List")->trigger();
  EXPECT_EQ(attributedToMarkdown(*view.document()), QStringLiteral("      1. deep item"));
  item("Quote")->trigger();
  EXPECT_EQ(attributedToMarkdown(*view.document()), QStringLiteral("> deep item"));
  EXPECT_EQ(view.undoActionName(), QStringLiteral("Change Block"));
  view.selectAll();
  item("Italic")->trigger();
  EXPECT_EQ(attributedToMarkdown(*view.document()), QStringLiteral("> *deep item*"));
}

TEST(NoteTextViewTest, FileChipsAreDrawnAndDropsOfLocalFilesInsertTheirMarkdown) {
  const QString folder = test::makeTempFolder(QStringLiteral("chips"));
  QDir().mkpath(folder + QStringLiteral("/attachments/n"));
  QImage board(120, 60, QImage::Format_RGB32);
  board.fill(Qt::darkCyan);
  board.save(folder + QStringLiteral("/attachments/n/board.png"));
  NoteTextView view;
  view.setBaseFolder(folder);
  markdownToAttributed(QStringLiteral("Files:"), *view.document(), folder);
  QStringList asked;
  view.setOnDropFiles([&](const QStringList& files) {
    asked = files;
    return QStringLiteral("[Quarterly report](attachments/n/report.pdf)\n\n![board](attachments/n/board.png)");
  });
  view.moveCursor(QTextCursor::End);
  QMimeData web;
  web.setUrls({QUrl(QStringLiteral("https://example.com/x.pdf"))});
  EXPECT_FALSE(view.canInsertFromMimeData(&web));
  QMimeData local;
  local.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))});
  ASSERT_TRUE(view.canInsertFromMimeData(&local));
  view.insertFromMimeData(&local);
  EXPECT_EQ(asked, QStringList{QStringLiteral("/tmp/report.pdf")});
  EXPECT_EQ(attributedToMarkdown(*view.document()),
            QStringLiteral("Files:\n[Quarterly report](attachments/n/report.pdf)\n\n![board](attachments/n/board.png)"));
  auto* chip = view.document()->documentLayout()->handlerForObject(kFileChipObjectType);
  ASSERT_NE(chip, nullptr);
  view.resize(480, 220);
  const QString shots = QDir(QStringLiteral("/work/screens/icons")).exists() ? QStringLiteral("/work/screens/icons") : folder;
  view.grab().save(shots + QStringLiteral("/editor-attachments.png"));
}

TEST(NoteThumbnailTest, PreviewsAreMadeAtTheCardsSizeAndPlacedAtItsTop) {
  const QString folder = test::makeTempFolder(QStringLiteral("thumbs"));
  QImage wide(1000, 500, QImage::Format_RGB32);
  wide.fill(Qt::darkRed);
  ASSERT_TRUE(wide.save(folder + QStringLiteral("/wide.png")));
  const QImage made = NoteThumbnailCache::makeThumbnail(folder + QStringLiteral("/wide.png"), folder, QSize(296, 418));
  EXPECT_EQ(made.size(), QSize(296, 148));
  EXPECT_TRUE(NoteThumbnailCache::makeThumbnail(folder + QStringLiteral("/missing.png"), folder, QSize(296, 418)).isNull());

  const QRectF card = QRectF(0, 0, 148, 209).adjusted(0.5, 0.5, -0.5, -0.5);
  EXPECT_EQ(NoteFileChip::previewRect(card, QSizeF(1000, 500)), QRectF(0.5, 0.5, 147, 73.5));
  EXPECT_EQ(NoteFileChip::previewRect(card, QSizeF(500, 1000)), QRectF(74 - 52, 0.5, 104, 208));
}

TEST(NoteThumbnailTest, ChipsAndPicturesShowTheirPreviewOnceItArrives) {
  const QString vault = test::makeTempFolder(QStringLiteral("thumb-vault"));
  QDir().mkpath(vault + QStringLiteral("/attachments/n"));
  QImage photo(2400, 1600, QImage::Format_RGB32);
  photo.fill(QColor(20, 120, 200));
  ASSERT_TRUE(photo.save(vault + QStringLiteral("/attachments/n/photo.png")));
  QImage scan(600, 900, QImage::Format_RGB32);
  scan.fill(QColor(220, 140, 20));
  ASSERT_TRUE(scan.save(vault + QStringLiteral("/attachments/n/scan.png")));
  {
    QFile pdf(vault + QStringLiteral("/attachments/n/report.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n");
  }
  int arrivals = 0;
  QObject watcher;
  NotificationCenter::shared().observe(QString::fromLatin1(kNoteThumbnailReady), &watcher,
                                       [&](const QVariant&) { ++arrivals; });
  NoteTextView view;
  view.setBaseFolder(vault);
  markdownToAttributed(QStringLiteral("![photo](attachments/n/photo.png)\n[scan.png](attachments/n/scan.png) "
                                      "[Report](attachments/n/report.pdf)"),
                       *view.document(), vault);
  view.document()->clearUndoRedoStacks();
  view.resize(700, 760);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QTRY_VERIFY(NoteThumbnailCache::shared().thumbnail(vault + QStringLiteral("/attachments/n/photo.png")).has_value());
  QTRY_VERIFY(NoteThumbnailCache::shared().thumbnail(vault + QStringLiteral("/attachments/n/scan.png")).has_value());
  QTRY_VERIFY(arrivals >= 2);
  // The photo is held at the size it is shown, not at its own.
  const QImage held = *NoteThumbnailCache::shared().thumbnail(vault + QStringLiteral("/attachments/n/photo.png"));
  EXPECT_LE(held.width(), 1240);
  EXPECT_FALSE(NoteThumbnailCache::shared().thumbnail(vault + QStringLiteral("/attachments/n/report.pdf")));
  QApplication::processEvents();
  const QImage shown = view.viewport()->grab().toImage();
  view.grab().save(shotsFolder(vault) + QStringLiteral("/editor-thumbnails.png"));
  // The picture's middle and the scan chip's card show their pixels.
  QTextCursor photoAt(view.document());
  photoAt.setPosition(1);
  const QRect photoCaret = view.cursorRect(photoAt);
  EXPECT_EQ(shown.pixelColor(photoCaret.left() - 40, photoCaret.bottom() - 40), QColor(20, 120, 200));
  QTextCursor chipAt(view.document());
  chipAt.setPosition(view.document()->findBlockByNumber(1).position() + 1);
  const QRect chipCaret = view.cursorRect(chipAt);
  EXPECT_EQ(shown.pixelColor(chipCaret.left() - 74, chipCaret.bottom() - 230 + 100), QColor(220, 140, 20));
  // The text is untouched by the previews.
  EXPECT_FALSE(view.document()->isUndoAvailable());
}

TEST(NoteEditorTest, HandsOutMarkdownAfterAPauseAndOnFlush) {
  ScopedVirtualClock clock;
  QStringList delivered;
  {
    NoteEditor editor;
    editor.setOnChange([&](const QString& markdown) { delivered << markdown; });
    editor.load(QStringLiteral("- one"), {});
    editor.textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.textView(), QStringLiteral("!"));
    clock->advance(std::chrono::milliseconds(1199));
    EXPECT_TRUE(delivered.isEmpty());
    QTest::keyClicks(editor.textView(), QStringLiteral("?"));
    clock->advance(std::chrono::milliseconds(1199));
    EXPECT_TRUE(delivered.isEmpty());  // every change restarts the wait
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(delivered, QStringList{QStringLiteral("- one!?")});

    // The owner's reload of what it was handed keeps the text and its history.
    editor.load(QStringLiteral("- one!?"), {});
    EXPECT_TRUE(editor.textView()->document()->isUndoAvailable());
    QTest::keyClicks(editor.textView(), QStringLiteral("x"));
  }
  // Going away delivers the last typing at once.
  EXPECT_EQ(delivered.last(), QStringLiteral("- one!?x"));
}

QString panelShotsFolder() {
  const QString shared = QStringLiteral("/work/screens/panelwin");
  return QDir(shared).exists() ? shared : test::makeTempFolder(QStringLiteral("screens"));
}

// Where the vertical scroll bar ends, measured from the editor's bottom edge.
int scrollBarGapBelow(const NoteEditor& editor) {
  const QScrollBar* bar = editor.textView()->verticalScrollBar();
  const QRect onEditor(bar->mapTo(&editor, QPoint(0, 0)), bar->size());
  return editor.height() - (onEditor.bottom() + 1);
}

TEST(NoteEditorTest, TheScrollBarEndsTheBottomInsetAboveTheEdgeAndScrollsTheText) {
  NoteEditor editor;
  QStringList lines;
  for (int i = 1; i <= 80; ++i) lines << QStringLiteral("Line %1 of a long note").arg(i);
  editor.load(lines.join(QStringLiteral("\n\n")), {});
  editor.setBottomInset(96);
  editor.resize(420, 400);
  editor.show();
  QCoreApplication::processEvents();
  QScrollBar* bar = editor.textView()->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(scrollBarGapBelow(editor), 96);
  EXPECT_EQ(bar->mapTo(&editor, QPoint(0, 0)).y(), 0);
  EXPECT_EQ(editor.bottomInset(), 96);
  EXPECT_EQ(editor.textView()->bottomClearance(), 96);
  editor.grab().save(panelShotsFolder() + QStringLiteral("/editor-scroller-inset.png"));

  // A new inset moves the bar's end; the same value again leaves it be.
  editor.setBottomInset(40);
  QCoreApplication::processEvents();
  EXPECT_EQ(scrollBarGapBelow(editor), 40);
  EXPECT_EQ(editor.textView()->bottomClearance(), 40);
  const QRect before = bar->geometry();
  int relayouts = 0;
  struct Counter : QObject {
    int* count;
    explicit Counter(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) ++*count;
      return false;
    }
  } counter(&relayouts);
  bar->parentWidget()->installEventFilter(&counter);
  bar->installEventFilter(&counter);
  editor.setBottomInset(40);
  QCoreApplication::processEvents();
  EXPECT_EQ(relayouts, 0);
  EXPECT_EQ(bar->geometry(), before);

  // From the top, a click on the bar's track below its handle pages the text up.
  bar->setValue(0);
  const int firstShown = editor.textView()->cursorForPosition(QPoint(30, 30)).position();
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() * 3 / 4));
  EXPECT_GT(bar->value(), 0);
  EXPECT_GT(editor.textView()->cursorForPosition(QPoint(30, 30)).position(), firstShown);
}

}  // namespace
}  // namespace brevio
