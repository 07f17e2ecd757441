#include "ui/NotesMarkdownView.h"

#include "ui/CheckboxMark.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(NotesMarkdownViewTest, BlocksFollowTheEditorsLineGrammar) {
  EXPECT_TRUE(renderBlocks(QString()).isEmpty());
  EXPECT_TRUE(renderBlocks(QStringLiteral("\n  \n\t")).isEmpty());
  const QList<DisplayBlock> code = renderBlocks(QStringLiteral("```swift\nlet a = 1\n\nlet b = 2\n```"));
  ASSERT_EQ(code.size(), 3);
  EXPECT_EQ(code[0], (DisplayBlock{1, NoteBlockKind::code(QStringLiteral("swift"), 1), QStringLiteral("let a = 1")}));
  EXPECT_EQ(code[1].index, 2);
  EXPECT_EQ(code[1].content, QString());
  EXPECT_EQ(code[2].index, 3);
  const QList<DisplayBlock> numbered = renderBlocks(QStringLiteral("1. a\n1. b\n\n1. c\n  plain  "));
  ASSERT_EQ(numbered.size(), 4);
  EXPECT_EQ(numbered[0].kind, NoteBlockKind::ordered(0, 1));
  EXPECT_EQ(numbered[1].kind, NoteBlockKind::ordered(0, 2));
  EXPECT_EQ(numbered[2].kind, NoteBlockKind::ordered(0, 1));  // a blank line restarts the numbers
  EXPECT_EQ(numbered[3], (DisplayBlock{4, NoteBlockKind::paragraph(), QStringLiteral("plain")}));
  const QList<DisplayBlock> open = renderBlocks(QStringLiteral("```\n# not a heading\n- nor a bullet"));
  ASSERT_EQ(open.size(), 2);
  EXPECT_EQ(open[1].kind.kind, NoteBlockKind::Case::code);
}

TEST(NotesMarkdownViewTest, TogglingFlipsOnlyThatTasksMarker) {
  const QString markdown = QStringLiteral("# T\n\ntext\n- [ ] first\n  - [ ] second - [ ] x\n- [X] third");
  EXPECT_EQ(toggleTask(markdown, 4), QStringLiteral("# T\n\ntext\n- [ ] first\n  - [x] second - [ ] x\n- [X] third"));
  EXPECT_EQ(toggleTask(markdown, 5), QStringLiteral("# T\n\ntext\n- [ ] first\n  - [ ] second - [ ] x\n- [ ] third"));
  EXPECT_EQ(toggleTask(markdown, 2), markdown);
  EXPECT_EQ(toggleTask(markdown, 9), markdown);
  EXPECT_EQ(toggleTask(markdown, -1), markdown);
}

TEST(NotesMarkdownViewTest, BoxesAnswerOnlyWhenTheCallerTakesTheToggle) {
  const QString markdown = QStringLiteral("## Plan\n\n- [ ] Book the room\n- [x] Send **invites**\n1. One\n> Quote\n---\n`code` and [link](https://example.com)");
  QStringList handed;
  NotesMarkdownView view(markdown, [&](const QString& next) { handed << next; });
  view.resize(480, 320);
  const QList<QPushButton*> boxes = view.findChildren<QPushButton*>();
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(boxes[0]->isEnabled());
  boxes[0]->click();
  EXPECT_EQ(handed, QStringList{toggleTask(markdown, 2)});
  const QString folder = QDir(QStringLiteral("/work/screens/icons")).exists() ? QStringLiteral("/work/screens/icons") : QDir::tempPath();
  view.grab().save(folder + QStringLiteral("/rendered-notes.png"));

  NotesMarkdownView readOnly(markdown);
  for (QPushButton* box : readOnly.findChildren<QPushButton*>()) EXPECT_FALSE(box->isEnabled());
}

// The spread of lightness over a widget's opaque pixels: a tick the colour
// of its disc leaves none.
int lightnessSpread(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  int lightest = 0;
  int darkest = 255;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = QColor::fromRgba(image.pixel(x, y));
      if (pixel.alpha() < 250) continue;
      lightest = std::max(lightest, pixel.lightness());
      darkest = std::min(darkest, pixel.lightness());
    }
  return lightest - darkest;
}

// Built in light, the view is switched the way the library window switches:
// the window is pinned to the appearance and given its palette.
TEST(NotesMarkdownViewTest, TheTickStandsOutOfItsDiscAfterASwitchOfAppearance) {
  const struct {
    const char* appearance;
    QColor window;
    QColor text;
  } cases[] = {{"dark", QColor(30, 30, 32), QColor(245, 245, 247)}, {"light", QColor(246, 246, 248), QColor(20, 20, 22)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appearance);
    QWidget window;
    Theme::setAppearanceName(&window, QStringLiteral("light"));
    auto* layout = new QVBoxLayout(&window);
    auto* view = new NotesMarkdownView(QStringLiteral("- [x] Send the invites\n- [ ] Book the room\n- Bring snacks"),
                                       [](const QString&) {}, &window);
    layout->addWidget(view);
    window.resize(360, 140);
    window.show();

    Theme::setAppearanceName(&window, QString::fromLatin1(c.appearance));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::Text, c.text);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    QApplication::processEvents();

    CheckboxMark* ticked = nullptr;
    for (CheckboxMark* mark : view->findChildren<CheckboxMark*>())
      if (mark->isDone()) ticked = mark;
    ASSERT_TRUE(ticked);
    EXPECT_EQ(view->findChildren<CheckboxMark*>().size(), 2);
    EXPECT_GT(lightnessSpread(ticked), 120);
    const QString folder = QDir(QStringLiteral("/work/screens/icons")).exists() ? QStringLiteral("/work/screens/icons")
                                                                               : QDir::tempPath();
    window.grab().save(folder + QStringLiteral("/rendered-notes-switched-to-") + QLatin1String(c.appearance) +
                       QStringLiteral(".png"));
  }
}

TEST(NotesMarkdownViewTest, InlineTextKeepsEmphasisAndLinksButNoMarkupOrPictures) {
  const QString markdown = QStringLiteral(
      "A **bold** and *soft* ~~old~~ [site](https://example.com) <b onmouseover=x>raw</b> ![x](/etc/hostname.png)");
  NotesMarkdownView view(markdown);
  const QList<QLabel*> labels = view.findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 1);
  const QString html = labels[0]->text();
  EXPECT_TRUE(html.contains(QStringLiteral("font-weight:")) || html.contains(QStringLiteral("<b>")));
  EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://example.com\"")));
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;b onmouseover=x&gt;raw&lt;/b&gt;"))) << html.toStdString();
  EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << html.toStdString();
  EXPECT_FALSE(labels[0]->openExternalLinks());
  EXPECT_EQ(labels[0]->textFormat(), Qt::RichText);
  // A click on the link goes to the application's opener, which asks first.
  Q_EMIT labels[0]->linkActivated(QStringLiteral("https://example.com"));  // no opener: nothing opens
  QStringList opened;
  NotesMarkdownView::setLinkOpener([&](const QString& href, QWidget*) { opened << href; });
  Q_EMIT labels[0]->linkActivated(QStringLiteral("https://example.com"));
  NotesMarkdownView::setLinkOpener({});
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.com")});
}

}  // namespace
}  // namespace brevio
