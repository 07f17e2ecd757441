#include "onboarding/Acknowledgement.h"
#include "onboarding/AcknowledgementsSheet.h"
#include "onboarding/LicenseParagraphs.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

struct ParagraphCase {
  const char* name;
  const char* text;
  QStringList paragraphs;
};

class LicenseParagraphsTable : public testing::TestWithParam<ParagraphCase> {};

TEST_P(LicenseParagraphsTable, CutsAtEmptyLinesAndReflowsRunningText) {
  EXPECT_EQ(licenseParagraphs(QString::fromUtf8(GetParam().text)), GetParam().paragraphs) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LicenseParagraphsTable,
    testing::Values(
        ParagraphCase{"crlf", "one\r\ntwo\r\n\r\nthree", {"one two", "three"}},
        ParagraphCase{"four line feeds", "one\n\n\n\ntwo", {"one", "two"}},
        ParagraphCase{"three line feeds", "one\n\n\ntwo", {"one", "two"}},
        ParagraphCase{"a line of spaces joins", "one\n   \ntwo", {"one two"}},
        ParagraphCase{"running text", "  a b\n  c d\n  e", {"a b c d e"}},
        ParagraphCase{"numbered", "Terms:\n1. first\n2. second", {"Terms:\n1. first\n2. second"}},
        ParagraphCase{"closing parenthesis", "Terms:\n12) first", {"Terms:\n12) first"}},
        ParagraphCase{"lettered", "Terms:\n(iv) first", {"Terms:\n(iv) first"}},
        ParagraphCase{"bullet", "List\n* item", {"List\n* item"}},
        ParagraphCase{"table row", "Head\n| a | b |", {"Head\n| a | b |"}},
        ParagraphCase{"upper-case letter", "Terms\n(A) first", {"Terms (A) first"}},
        ParagraphCase{"five letters", "Terms\n(abcde) first", {"Terms (abcde) first"}},
        ParagraphCase{"decimal", "Version\n1.5 is out", {"Version 1.5 is out"}},
        ParagraphCase{"bullet on the first line only", "- item\ncontinued", {"- item continued"}},
        ParagraphCase{"indented further", "  Code:\n      keep  \n  end", {"Code:\n    keep  \nend"}},
        ParagraphCase{"tabs", "\tone\n\ttwo", {"one two"}},
        ParagraphCase{"blank lines inside a kept block", "A\n- b  \n \t \n- c", {"A\n- b  \n- c"}},
        ParagraphCase{"nothing visible", "\n\n \t\n\n", {}}));

TEST(Acknowledgements, EveryEntryIsCompleteUniqueAndHasItsShippedLicense) {
  const QList<Acknowledgement>& all = allAcknowledgements();
  ASSERT_FALSE(all.isEmpty());
  QSet<QString> ids;
  for (const Acknowledgement& entry : all) {
    EXPECT_FALSE(ids.contains(entry.id)) << entry.id.toStdString();
    ids.insert(entry.id);
    EXPECT_EQ(entry.id, entry.id.toLower());
    EXPECT_FALSE(entry.name.isEmpty());
    EXPECT_TRUE(entry.summary.endsWith(QLatin1Char('.'))) << entry.id.toStdString();
    EXPECT_FALSE(entry.license.isEmpty());
    EXPECT_EQ(entry.url.scheme(), QStringLiteral("https")) << entry.id.toStdString();
    // The build ships each text from the package it links.
    if (entry.id == QLatin1String("whisper") ||
        QFile::exists(QStringLiteral("/usr/share/doc/libqt6core6/copyright"))) {
      const QString text = licenseText(entry);
      EXPECT_TRUE(QFile::exists(QStringLiteral(":/Acknowledgements/") + entry.id + QStringLiteral(".txt")))
          << entry.id.toStdString();
      EXPECT_GT(text.size(), 200) << entry.id.toStdString();
    }
  }
  EXPECT_TRUE(licenseText(all.first()).contains(QStringLiteral("Copyright (c) 2022 OpenAI")));
}

TEST(Acknowledgements, AMissingOrBrokenLicenseFileShowsTheShortForm) {
  const QString folder = test::makeTempFolder(QStringLiteral("licenses"));
  QFile broken(QDir(folder).filePath(QStringLiteral("broken.txt")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("caf\xe9 is not UTF-8");
  broken.close();
  setLicenseFolder(folder);
  for (const char* id : {"missing", "broken"}) {
    const Acknowledgement entry{QString::fromLatin1(id), QStringLiteral("Thing"), QStringLiteral("Does things."),
                                QStringLiteral("MIT"), QUrl(QStringLiteral("https://example.org/thing/")),
                                std::nullopt};
    EXPECT_EQ(licenseText(entry), QStringLiteral("Thing\nMIT\nhttps://example.org/thing/")) << id;
    EXPECT_EQ(licenseParagraphs(licenseText(entry)),
              QStringList{QStringLiteral("Thing MIT https://example.org/thing/")});
  }
  setLicenseFolder(QStringLiteral(":/Acknowledgements"));
}

TEST(Acknowledgements, LinksShowHostAndPathOnly) {
  EXPECT_EQ(linkLabel(QUrl(QStringLiteral("https://github.com/qcoro/qcoro/"))), QStringLiteral("github.com/qcoro/qcoro"));
  EXPECT_EQ(linkLabel(QUrl(QStringLiteral("http://example.org/"))), QStringLiteral("http://example.org"));
}

// A picture for a person to look at: under /work/screens/agent when it exists.
void saveScreenshot(QWidget* widget, const QString& name) {
  QString folder = QStringLiteral("/work/screens/agent");
  if (!QDir(folder).exists()) folder = test::makeTempFolder(QStringLiteral("screens"));
  widget->grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

QAbstractButton* button(QWidget& root, const QString& name) {
  for (QAbstractButton* candidate : root.findChildren<QAbstractButton*>(name))
    if (candidate->isVisibleTo(&root)) return candidate;
  return nullptr;
}

TEST(AcknowledgementsSheet, OpensALicenseGoesBackAndClosesOnceFromEitherMode) {
  int closes = 0;
  AcknowledgementsSheet sheet([&] { ++closes; });
  sheet.resize(AcknowledgementsSheet::kSize);
  sheet.show();
  EXPECT_FALSE(sheet.openEntry());
  saveScreenshot(&sheet, QStringLiteral("acknowledgements-list"));

  QAbstractButton* qtLicense = button(sheet, QStringLiteral("license-qt"));
  ASSERT_TRUE(qtLicense);
  qtLicense->click();
  ASSERT_TRUE(sheet.openEntry());
  EXPECT_EQ(sheet.openEntry()->id, QStringLiteral("qt"));
  EXPECT_EQ(sheet.shownLinks(), QList<QUrl>{sheet.openEntry()->url});
  EXPECT_FALSE(sheet.shownParagraphs().isEmpty());
  EXPECT_EQ(sheet.shownParagraphs(), licenseParagraphs(licenseText(*sheet.openEntry())));
  saveScreenshot(&sheet, QStringLiteral("acknowledgements-license"));

  QAbstractButton* back = button(sheet, QStringLiteral("acknowledgementsBack"));
  ASSERT_TRUE(back);
  back->click();
  EXPECT_FALSE(sheet.openEntry());
  ASSERT_TRUE(button(sheet, QStringLiteral("acknowledgementsDone")));
  button(sheet, QStringLiteral("acknowledgementsDone"))->click();
  EXPECT_EQ(closes, 1);

  sheet.showLicense(allAcknowledgements().first());
  QCoreApplication::processEvents();
  ASSERT_TRUE(button(sheet, QStringLiteral("acknowledgementsDetailDone")));
  button(sheet, QStringLiteral("acknowledgementsDetailDone"))->click();
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(sheet.openEntry()) << "closing is the presenter's business";
}

TEST(AcknowledgementsSheet, AnEntryWithALicensePageShowsThatLinkFirst) {
  const Acknowledgement entry{QStringLiteral("model"), QStringLiteral("A model"), QStringLiteral("Hears things."),
                              QStringLiteral("CC BY 4.0"), QUrl(QStringLiteral("https://hub.example/model")),
                              QUrl(QStringLiteral("https://creativecommons.org/licenses/by/4.0/"))};
  AcknowledgementsSheet sheet([] {}, entry);
  EXPECT_EQ(sheet.shownLinks(), (QList<QUrl>{*entry.licenseURL, entry.url}));
}

}  // namespace
}  // namespace brevio
