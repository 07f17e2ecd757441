// Our own focused widget answers for itself when one of our windows is in
// front: its role, whether it takes text, and what it holds.
#include "dictation/OwnWindowFocus.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(OwnWindowFocus, TheFocusedWidgetTellsItsRoleAndText) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* line = new QLineEdit(QStringLiteral("abc"), &window);
  auto* password = new QLineEdit(&window);
  password->setEchoMode(QLineEdit::Password);
  auto* edit = new QTextEdit(&window);
  auto* button = new QPushButton(QStringLiteral("Go"), &window);
  for (QWidget* widget : {static_cast<QWidget*>(line), static_cast<QWidget*>(password), static_cast<QWidget*>(edit),
                          static_cast<QWidget*>(button)})
    layout->addWidget(widget);
  window.show();
  QApplication::setActiveWindow(&window);

  line->setFocus();
  ASSERT_EQ(OwnWindowFocus::lookUp(), FocusLookup::of(OwnWindowFocus::element()));
  EXPECT_EQ(OwnWindowFocus::role(), AtspiRole::entry);
  EXPECT_TRUE(OwnWindowFocus::interfaces().contains(QStringLiteral("org.a11y.atspi.EditableText")));
  EXPECT_EQ(OwnWindowFocus::text(), QStringLiteral("abc"));
  EXPECT_EQ(OwnWindowFocus::characterCount(), 3);

  password->setFocus();
  EXPECT_EQ(OwnWindowFocus::role(), AtspiRole::passwordText);

  edit->setFocus();
  edit->setPlainText(QStringLiteral("two\nlines"));
  EXPECT_EQ(OwnWindowFocus::role(), AtspiRole::text);
  EXPECT_EQ(OwnWindowFocus::text(), QStringLiteral("two\nlines"));
  edit->setReadOnly(true);
  EXPECT_FALSE(OwnWindowFocus::interfaces().contains(QStringLiteral("org.a11y.atspi.EditableText")));

  button->setFocus();
  EXPECT_FALSE(OwnWindowFocus::role());
  EXPECT_TRUE(OwnWindowFocus::interfaces().isEmpty());
  EXPECT_FALSE(OwnWindowFocus::text());
  EXPECT_TRUE(OwnWindowFocus::isOwn(OwnWindowFocus::element()));
  EXPECT_FALSE(OwnWindowFocus::isOwn(AccessibleRef{QStringLiteral(":1.5"), QStringLiteral("/focus")}));
}

}  // namespace
}  // namespace brevio
