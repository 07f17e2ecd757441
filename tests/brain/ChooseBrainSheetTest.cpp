#include "brain/BrainTestSupport.h"
#include "brain/ChooseBrainSheet.h"
#include "brain/OllamaService.h"
#include "brain/ScriptedHttpServer.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

class ChooseBrainSheetTest : public test::BrainTest {};

// Every line of every label of the card shows whole inside it.
void expectNothingCut(const QWidget& card) {
  for (const QLabel* label : card.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&card) || label->text().isEmpty()) continue;
    const QRect inCard(label->mapTo(&card, QPoint(0, 0)), label->size());
    EXPECT_LE(inCard.bottom(), card.height()) << label->text().toStdString();
    if (label->wordWrap() && label->width() > 0) {
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
  }
}

// "How should Tavlin write your notes?" cut its lines and squashed its
// buttons the first time it opened: the card kept the height of its content
// before the local model server had answered.
TEST_F(ChooseBrainSheetTest, TheCardGrowsWithItsContent) {
  test::ScriptedHttpServer ollama;
  ollama.setFallback([](const test::RecordedRequest&) {
    return test::ScriptedResponse::fixed(200, R"({"models":[{"name":"llama3.2:latest"}]})");
  });
  UserDefaults::standard().set(QLatin1String(OllamaService::kOllamaBaseURLKey), ollama.url().toString());
  QWidget window;
  window.resize(1000, 760);
  auto* sheet = new ChooseBrainSheet([] {}, &window);
  sheet->setGeometry(window.rect());
  window.show();
  ASSERT_TRUE(ollama.waitForRequests(1));
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QTest::qWait(10);
  }
  QWidget* card = sheet->card();
  EXPECT_GE(card->height(), card->heightForWidth(card->width()));
  expectNothingCut(*card);
  sheet->setPath(ChooseBrainSheet::Path::ownKey);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_GE(card->height(), card->heightForWidth(card->width()));
  expectNothingCut(*card);
}

}  // namespace
}  // namespace brevio
