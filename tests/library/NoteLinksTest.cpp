#include "library/editor/FadingScrollView.h"
#include "library/editor/LinkConfirmation.h"
#include "library/editor/NoteDocument.h"
#include "library/editor/NoteEditor.h"
#include "library/editor/NoteLinks.h"
#include "library/editor/NotePreviewPanel.h"
#include "library/editor/NoteTextView.h"
#include "support/TestSupport.h"
#include "ui/UiEnvironment.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace brevio {
namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QString shotsFolder(const QString& fallback) {
  return QDir(QStringLiteral("/work/screens/icons")).exists() ? QStringLiteral("/work/screens/icons") : fallback;
}

TEST(NoteLinksTest, OnlyWebAndMailAskToOpenAndOnlyFilesInTheNotesFolderPreview) {
  const QString vault = test::makeTempFolder(QStringLiteral("links-vault"));
  const QString outside = test::makeTempFolder(QStringLiteral("links-outside"));
  writeFile(vault + QStringLiteral("/attachments/n/report.pdf"), "%PDF");
  writeFile(outside + QStringLiteral("/secret.txt"), "key");
  ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.txt"), vault + QStringLiteral("/attachments/n/sneaky.txt")));
  ASSERT_TRUE(QFile::link(outside, vault + QStringLiteral("/attachments/linked")));
  using Kind = NoteLinkAction::Kind;
  struct Case {
    QString href;
    Kind kind;
    QString detail;  // confirm: the URL; preview: the path; refuse: a word of the message
  };
  const Case cases[] = {
      {QStringLiteral("https://example.com/a?b=1"), Kind::confirm, QStringLiteral("https://example.com/a?b=1")},
      {QStringLiteral("HTTP://example.com"), Kind::confirm, QStringLiteral("http://example.com")},
      {QStringLiteral("mailto:ana@example.com"), Kind::confirm, QStringLiteral("mailto:ana@example.com")},
      {QStringLiteral("attachments/n/report.pdf"), Kind::preview, vault + QStringLiteral("/attachments/n/report.pdf")},
      {QUrl::fromLocalFile(vault + QStringLiteral("/attachments/n/report.pdf")).toString(), Kind::preview,
       vault + QStringLiteral("/attachments/n/report.pdf")},
      {QStringLiteral("attachments/n/../../../") + QFileInfo(outside).fileName() + QStringLiteral("/secret.txt"),
       Kind::refuse, QStringLiteral("outside")},
      {QUrl::fromLocalFile(outside + QStringLiteral("/secret.txt")).toString(), Kind::refuse, QStringLiteral("outside")},
      {QStringLiteral("attachments/n/sneaky.txt"), Kind::refuse, QStringLiteral("outside")},
      {QStringLiteral("attachments/linked/secret.txt"), Kind::refuse, QStringLiteral("outside")},
      {QStringLiteral("attachments/n/gone.pdf"), Kind::refuse, QStringLiteral("moved or deleted")},
      {QStringLiteral("javascript:alert(1)"), Kind::refuse, QStringLiteral("\u201cjavascript:\u201d")},
      {QStringLiteral("smb://server/share"), Kind::refuse, QStringLiteral("web pages and email")},
      {QStringLiteral("https://"), Kind::refuse, QStringLiteral("isn't a complete address")},
      {QStringLiteral("  "), Kind::ignore, QString()},
  };
  for (const Case& c : cases) {
    const NoteLinkAction action = noteLinkAction(c.href, vault);
    EXPECT_EQ(action.kind, c.kind) << c.href.toStdString();
    if (c.kind == Kind::confirm) {
      EXPECT_EQ(action.url.toString(), c.detail) << c.href.toStdString();
    } else if (c.kind == Kind::preview) {
      EXPECT_EQ(action.path, QFileInfo(c.detail).canonicalFilePath()) << c.href.toStdString();
    } else if (c.kind == Kind::refuse) {
      EXPECT_TRUE(action.message.contains(c.detail)) << action.message.toStdString();
    }
  }
}

TEST(NoteLinksTest, TheDefaultApplicationComesFromTheDesktopsMimeAppsList) {
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  ASSERT_FALSE(config.isEmpty());
  ASSERT_FALSE(data.isEmpty());
  writeFile(config + QStringLiteral("/mimeapps.list"),
            "[Added Associations]\nx-scheme-handler/https=other.desktop;\n"
            "[Default Applications]\nx-scheme-handler/https=web-browser.desktop;other.desktop;\n");
  writeFile(data + QStringLiteral("/applications/web-browser.desktop"),
            "[Desktop Entry]\nType=Application\nName=Web Browser, Nightly\nExec=true %u\n");
  EXPECT_EQ(defaultApplicationName(QUrl(QStringLiteral("https://example.com"))), QStringLiteral("Web Browser, Nightly"));
  EXPECT_EQ(defaultApplicationName(QUrl(QStringLiteral("mailto:a@b.c"))), QString());
  QFile::remove(config + QStringLiteral("/mimeapps.list"));
}

class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public Q_SLOTS:
  void open(const QUrl& url) { opened << url; }
};

TEST(NoteEditorLinksTest, AWebLinkOpensOnlyAfterTheUserSaysOpen) {
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
  NoteEditor editor;
  editor.load(QStringLiteral("Read [the plan](https://example.com/plan) first."), test::makeTempFolder());
  editor.resize(520, 200);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));

  // A real click on the link's text.
  NoteTextView* view = editor.textView();
  QTextCursor at(view->document());
  at.setPosition(8);
  const QPoint link = view->cursorRect(at).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, link);
  auto* confirm = editor.findChild<LinkConfirmation*>();
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->message(), QStringLiteral("Open this link outside Tavlin?"));
  EXPECT_EQ(confirm->address(), QStringLiteral("https://example.com/plan"));
  confirm->grab().save(shotsFolder(test::testHome()) + QStringLiteral("/editor-link-confirmation.png"));
  EXPECT_TRUE(recorder.opened.isEmpty());
  confirm->cancelButton()->click();
  EXPECT_TRUE(recorder.opened.isEmpty());

  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, link);
  QTRY_VERIFY(editor.findChild<LinkConfirmation*>() && editor.findChild<LinkConfirmation*>()->isVisible());
  editor.findChild<LinkConfirmation*>()->openButton()->click();
  EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/plan"))});
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

  // Other schemes never open; the user learns why.
  EXPECT_TRUE(editor.openLink(QStringLiteral("ssh://host")));
  QMessageBox* refusal = nullptr;
  for (QMessageBox* box : editor.findChildren<QMessageBox*>())
    if (box->isVisible()) refusal = box;
  ASSERT_NE(refusal, nullptr);
  EXPECT_TRUE(refusal->text().contains(QStringLiteral("web pages and email addresses")));
  refusal->close();
  EXPECT_FALSE(editor.openLink(QString()));
}

TEST(NoteEditorLinksTest, AFileChipInTheNotesFolderShowsInThePreview) {
  const QString vault = test::makeTempFolder(QStringLiteral("preview-vault"));
  QImage board(300, 200, QImage::Format_RGB32);
  board.fill(Qt::darkCyan);
  QDir().mkpath(vault + QStringLiteral("/attachments/n"));
  ASSERT_TRUE(board.save(vault + QStringLiteral("/attachments/n/board.png")));
  writeFile(vault + QStringLiteral("/attachments/n/notes.txt"), "Agenda\n1. Dates\n");
  NoteEditor editor;
  editor.load(QStringLiteral("[board.png](attachments/n/board.png)"), vault);
  editor.resize(520, 320);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  // The chip stands at the start of the text.
  QTextCursor at(editor.textView()->document());
  at.setPosition(0);
  const QRect caret = editor.textView()->cursorRect(at);
  QTest::mouseClick(editor.textView()->viewport(), Qt::LeftButton, {}, caret.topLeft() + QPoint(40, 60));
  NotePreviewPanel* panel = NotePreviewPanel::existing();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->previewedFile(), QFileInfo(vault + QStringLiteral("/attachments/n/board.png")).canonicalFilePath());
  panel->grab().save(shotsFolder(test::testHome()) + QStringLiteral("/editor-preview-picture.png"));

  editor.openLink(QStringLiteral("attachments/n/notes.txt"));
  EXPECT_TRUE(panel->previewedFile().endsWith(QStringLiteral("notes.txt")));
  panel->grab().save(shotsFolder(test::testHome()) + QStringLiteral("/editor-preview-text.png"));
  panel->close();
  EXPECT_TRUE(panel->previewedFile().isEmpty());
}

TEST(FadingScrollViewTest, StopsFollowTheHeightAndTheMaskGoesWhenOff) {
  struct Case {
    double height, top, bottom;
    std::array<double, 4> stops;
  };
  const Case cases[] = {
      {50, 26, 96, {0, 0.52, 0.52, 1}},
      {400, 26, 96, {0, 0.065, 0.76, 1}},
      {400, 0, 96, {0, 0, 0.76, 1}},
  };
  for (const Case& c : cases) {
    const auto stops = FadingScrollView::fadeStops(c.height, c.top, c.bottom);
    ASSERT_TRUE(stops);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((*stops)[i], c.stops[i], 1e-9) << c.height << " stop " << i;
  }
  EXPECT_FALSE(FadingScrollView::fadeStops(400, 0, 0));
  EXPECT_FALSE(FadingScrollView::fadeStops(0, 26, 96));

  NoteEditor editor;
  editor.setFades(26, 96);
  EXPECT_TRUE(editor.fades()->hasMask());
  editor.fades()->configure(false, 26, 96);
  EXPECT_FALSE(editor.fades()->hasMask());
  editor.fades()->configure(true, 26, 96);
  EXPECT_TRUE(editor.fades()->hasMask());

  // Long text fades under the edges; a screenshot draws it solid.
  QString lines;
  for (int i = 1; i <= 40; ++i) lines += QStringLiteral("- Line %1 of the notes\n").arg(i);
  editor.load(lines.trimmed(), {});
  editor.resize(420, 320);
  const QImage faded = editor.grab().toImage();
  UiEnvironment::setScreenshotSolid(&editor, true);
  const QImage solid = editor.grab().toImage();
  editor.grab().save(shotsFolder(test::testHome()) + QStringLiteral("/editor-solid.png"));
  UiEnvironment::setScreenshotSolid(&editor, false);
  editor.grab().save(shotsFolder(test::testHome()) + QStringLiteral("/editor-faded.png"));
  EXPECT_NE(faded, solid);
}

}  // namespace
}  // namespace brevio

#include "NoteLinksTest.moc"
