#include "library/NoteDocument.h"
#include "library/NoteEditor.h"
#include "library/NoteTextView.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace brevio {
namespace {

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

}  // namespace
}  // namespace brevio
