// The provider set-up sheet and its local-model view: where the sheet
// opens, what a choice records, what the user reads when the keyring fails,
// that finding local models chooses none, and a card that grows with its
// content.
#include "brain/BrainKeyField.h"
#include "brain/BrainTestSupport.h"
#include "brain/ChooseBrainSheet.h"
#include "brain/KeychainStore.h"
#include "brain/KeyStore.h"
#include "brain/LocalModel.h"
#include "brain/OllamaService.h"
#include "brain/OllamaSetupView.h"
#include "brain/ScriptedHttpServer.h"
#include "platform/core/Analytics.h"
#include "support/PumpUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <QTimer>


#include <gtest/gtest.h>

#include <algorithm>

namespace brevio {
namespace {

using test::BrainTest;
using test::pumpUntil;

class ChooseBrainSheetTest : public BrainTest {
 protected:
  ChooseBrainSheetTest() {
    Analytics::resetState();
    Analytics::setLaunchArguments({QStringLiteral("tavlin")});
  }
  ~ChooseBrainSheetTest() override { Analytics::resetState(); }

  int providerChanges() const {
    int count = 0;
    for (const Analytics::Event& event : Analytics::queuedEvents())
      if (event.name == QStringLiteral("provider_changed")) ++count;
    return count;
  }
};

TEST_F(ChooseBrainSheetTest, OpensOnTheLastOwnProviderElseOnTheLocalPath) {
  {
    ChooseBrainSheet sheet({});
    EXPECT_EQ(sheet.path(), ChooseBrainSheet::Path::local);
  }
  defaults().set(QStringLiteral("lastOwnBrain"), QStringLiteral("anthropic"));
  ChooseBrainSheet sheet({});
  EXPECT_EQ(sheet.path(), ChooseBrainSheet::Path::ownKey);
  EXPECT_EQ(sheet.ownKind(), BrainKind::Anthropic);
}

TEST_F(ChooseBrainSheetTest, EachNewProviderIsRecordedOnce) {
  adoptBrainChoice(BrainKind::Anthropic);
  adoptBrainChoice(BrainKind::Anthropic);
  EXPECT_EQ(providerChanges(), 1);
  adoptBrainChoice(BrainKind::OpenAI);
  EXPECT_EQ(providerChanges(), 2);
}

// Each way a keyring can fail says what the user can do about it; the key
// stays in the field, and once the keyring takes it, it is saved.
TEST_F(ChooseBrainSheetTest, AKeyringThatFailsSaysWhyAndWhatToDoKeepsTheKeyAndChoosesNothing) {
  struct Case {
    SecretStatus status;
    const char* words;
  };
  for (const Case& c : {Case{SecretStatus::NoBackend, "No keyring is running on this computer"},
                        Case{SecretStatus::Denied, "Your keyring refused Tavlin access"},
                        Case{SecretStatus::TimedOut, "Your keyring didn't answer"}}) {
    SCOPED_TRACE(c.words);
    defaults().set(QStringLiteral("lastOwnBrain"), QStringLiteral("openai"));
    ChooseBrainSheet sheet({});
    keyring().failWrites(c.status);
    sheet.keyField()->setValue(QStringLiteral(" sk-test "));
    sheet.saveAndCheckKey();
    EXPECT_EQ(sheet.probe().kind, BrainProbeState::Kind::Failed);
    EXPECT_TRUE(sheet.probe().text.startsWith(QStringLiteral("Your key was not saved. ") + QLatin1String(c.words)))
        << sheet.probe().text.toStdString();
    EXPECT_EQ(sheet.keyField()->value(), QStringLiteral(" sk-test "));
    EXPECT_EQ(providerChanges(), 0);
    EXPECT_FALSE(loadAPIKey(brainKeyAccount(BrainKind::OpenAI)));
    keyring().failWrites(SecretStatus::Ok);
    sheet.saveAndCheckKey();
    EXPECT_EQ(loadAPIKey(brainKeyAccount(BrainKind::OpenAI)), QStringLiteral("sk-test"));
    EXPECT_EQ(defaults().string(QLatin1String(kBrainProviderKey)), QStringLiteral("openai"));
    keyring().remove(QStringLiteral("Brevio-openai-key"));
    defaults().remove(QLatin1String(kBrainProviderKey));
    Analytics::resetState();
  }
}

// A keyring still waiting for its first password (its prompt open on the
// desktop) is not a key "not saved": the sheet says it waits, and saves the
// key once the keyring opens.
TEST_F(ChooseBrainSheetTest, ALockedKeyringIsWaitedForAndTheKeySavedOnceItOpens) {
  test::ScriptedHttpServer openAI;
  openAI.setFallback([](const test::RecordedRequest&) { return test::ScriptedResponse::fixed(200, R"({"data":[]})"); });
  defaults().set(QStringLiteral("openAIBaseURL"), openAI.url().toString());
  defaults().set(QStringLiteral("lastOwnBrain"), QStringLiteral("openai"));
  keyring().failWrites(SecretStatus::Locked);
  keyring().failReads(QStringLiteral("Brevio-openai-key"), SecretStatus::Locked);
  ChooseBrainSheet sheet({});
  ASSERT_TRUE(pumpUntil([&] { return sheet.keyNoteText() == keyringFailureMessage(SecretStatus::Locked); }));
  sheet.keyField()->setValue(QStringLiteral("sk-waits"));
  sheet.saveAndCheckKey();
  ASSERT_TRUE(pumpUntil([&] { return sheet.probe().kind == BrainProbeState::Kind::Info; }));
  EXPECT_EQ(sheet.probe().text, QString::fromUtf8(kWaitingForKeyringMessage));
  EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("brainSetupKeyNote"))->isVisibleTo(&sheet))
      << "the note said the keyring was locked and to try again, beside the words that it waits";
  EXPECT_FALSE(defaults().string(QLatin1String(kBrainProviderKey)));

  // The keyring opens.
  keyring().failWrites(SecretStatus::Ok);
  keyring().failReads(QStringLiteral("Brevio-openai-key"), SecretStatus::Ok);
  ASSERT_TRUE(pumpUntil([&] { return loadAPIKey(brainKeyAccount(BrainKind::OpenAI)).has_value(); }, 10000));
  EXPECT_EQ(loadAPIKey(brainKeyAccount(BrainKind::OpenAI)), QStringLiteral("sk-waits"));
  EXPECT_EQ(defaults().string(QLatin1String(kBrainProviderKey)), QStringLiteral("openai"));
  ASSERT_TRUE(pumpUntil([&] { return sheet.probe().kind == BrainProbeState::Kind::Ok; }, 10000));
}

// "Done" with a key typed saves and checks it: the sheet closes once the key
// works, stays to say why when it is turned away or cannot be kept, and a
// second "Done" closes it.
TEST_F(ChooseBrainSheetTest, DoneSavesAndChecksATypedKeyOrSaysWhyNot) {
  struct Case {
    const char* name;
    int checkStatus;
    SecretStatus keyring;
    bool closes;
    bool stored;
  };
  for (const Case& c : {Case{"a key that works", 200, SecretStatus::Ok, true, true},
                        Case{"a key turned away", 401, SecretStatus::Ok, false, true},
                        Case{"no keyring", 200, SecretStatus::NoBackend, false, false}}) {
    SCOPED_TRACE(c.name);
    test::ScriptedHttpServer openAI;
    openAI.setFallback([&c](const test::RecordedRequest&) {
      return test::ScriptedResponse::fixed(c.checkStatus, c.checkStatus == 200 ? R"({"data":[]})"
                                                                               : R"({"error":{"message":"bad key"}})");
    });
    defaults().set(QStringLiteral("openAIBaseURL"), openAI.url().toString());
    defaults().set(QStringLiteral("lastOwnBrain"), QStringLiteral("openai"));
    keyring().failWrites(c.keyring);
    int closed = 0;
    ChooseBrainSheet sheet([&closed] { ++closed; });
    sheet.keyField()->setValue(QStringLiteral("sk-typed"));
    sheet.finish();
    ASSERT_TRUE(pumpUntil([&] {
      return closed > 0 || sheet.probe().kind == BrainProbeState::Kind::Failed;
    }, 10000));
    EXPECT_EQ(closed > 0, c.closes);
    EXPECT_EQ(loadAPIKey(brainKeyAccount(BrainKind::OpenAI)).has_value(), c.stored);
    EXPECT_EQ(defaults().string(QLatin1String(kBrainProviderKey)).has_value(), c.stored);
    if (!c.closes) {
      EXPECT_FALSE(sheet.probe().text.isEmpty());
      sheet.finish();
      EXPECT_EQ(closed, c.stored ? 1 : 0) << "an unsaved key is tried again, a saved one closes";
    }
    keyring().failWrites(SecretStatus::Ok);
    keyring().remove(QStringLiteral("Brevio-openai-key"));
    defaults().remove(QLatin1String(kBrainProviderKey));
  }
}

// Where no keyring can keep a key, the sheet does not promise it stays in
// one: it says what Settings says, and the promise returns once a key is kept.
TEST_F(ChooseBrainSheetTest, TheKeyNoteSaysWhenNoKeyringCanKeepTheKey) {
  defaults().set(QStringLiteral("lastOwnBrain"), QStringLiteral("kimi"));
  keyring().failReads(QStringLiteral("Brevio-kimi-key"), SecretStatus::NoBackend);
  ChooseBrainSheet sheet({});
  ASSERT_TRUE(pumpUntil([&] { return sheet.keyNoteText() == keyringFailureMessage(SecretStatus::NoBackend); }));
  keyring().failReads(QStringLiteral("Brevio-kimi-key"), SecretStatus::Ok);
  sheet.keyField()->setValue(QStringLiteral("sk-kimi"));
  sheet.saveAndCheckKey();
  ASSERT_TRUE(pumpUntil([&] { return sheet.keyNoteText().contains(QStringLiteral("stays in this computer's keyring")); }));
}

// The local model's name is a setting: choosing it never waits on, nor
// fails with, the keyring.
TEST_F(ChooseBrainSheetTest, ChoosingALocalModelTakesNoKeyring) {
  for (const SecretStatus status : {SecretStatus::NoBackend, SecretStatus::Locked, SecretStatus::TimedOut}) {
    keyring().failWrites(status);
    keyring().failReads(QStringLiteral("Brevio-ollama-model"), status);
    ChooseBrainSheet sheet({});
    sheet.commitLocalModel(QStringLiteral("  qwen2.5:7b "));
    EXPECT_EQ(storedLocalModel(), QStringLiteral("qwen2.5:7b"));
    EXPECT_EQ(resolveCurrentBrainKind(), BrainKind::Local);
    EXPECT_EQ(defaults().string(QStringLiteral("lastOwnBrain")), QStringLiteral("local"));
    EXPECT_EQ(keyring().writeCount(), 0);
    defaults().remove(QLatin1String(kBrainProviderKey));
  }
}

// Looking at the local models must write nothing: a commit stores the
// choice in the keyring, and an unanswered keyring froze the pane.
TEST_F(ChooseBrainSheetTest, FindingLocalModelsChoosesNone) {
  QStringList committed;
  OllamaSetupView view(QString(), [&](const QString& model) { committed << model; });
  view.applyDetection({true, {QStringLiteral("llama3.2:3b"), QStringLiteral("qwen2.5:7b")}});
  EXPECT_TRUE(committed.isEmpty());
  EXPECT_TRUE(view.model().isEmpty());
}

// Every line of every label of the card shows whole inside it.
// What of the card is cut: a wrapping label shorter than its lines, another
// narrower than its text, a button smaller than it asks to be, or anything
// past the card's foot.
QStringList cutParts(const QWidget& card) {
  QStringList cut;
  const auto outside = [&](const QWidget& part) {
    return QRect(part.mapTo(&card, QPoint(0, 0)), part.size()).bottom() > card.height();
  };
  for (const QLabel* label : card.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&card) || label->text().isEmpty()) continue;
    const bool whole = label->wordWrap() ? label->width() <= 0 || label->height() >= label->heightForWidth(label->width())
                                         : label->width() >= label->sizeHint().width();
    if (!whole || outside(*label)) cut << label->text();
  }
  for (const QAbstractButton* button : card.findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(&card)) continue;
    const QSize wanted = button->sizeHint();
    if (button->height() < wanted.height() || button->width() < wanted.width() || outside(*button))
      cut << QStringLiteral("button ") + button->text();
  }
  return cut;
}

void expectNothingCut(const QWidget& card) {
  const QStringList cut = cutParts(card);
  EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral(" | ")).toStdString();
}

bool cardShows(const QWidget& card, const QString& text) {
  const QList<QLabel*> labels = card.findChildren<QLabel*>();
  return std::any_of(labels.begin(), labels.end(), [&](const QLabel* label) {
    return label->isVisibleTo(&card) && label->text().contains(text);
  });
}

void settle() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QTest::qWait(10);
  }
}

// The sheet in a window, over a local model server that answers with one
// model, shown until that answer has arrived.
struct ShownSheet {
  test::ScriptedHttpServer ollama;
  QWidget window;
  ChooseBrainSheet* sheet = nullptr;

  ShownSheet() {
    ollama.setFallback([](const test::RecordedRequest&) {
      return test::ScriptedResponse::fixed(200, R"({"models":[{"name":"llama3.2:latest"}]})");
    });
    UserDefaults::standard().set(QLatin1String(OllamaService::kOllamaBaseURLKey), ollama.url().toString());
    window.resize(1000, 760);
    sheet = new ChooseBrainSheet([] {}, &window);
    sheet->setGeometry(window.rect());
  }
  bool show() {
    window.show();
    if (!ollama.waitForRequests(1)) return false;
    settle();
    return true;
  }
};

// "How should Tavlin write your notes?" cut its lines and squashed its
// buttons the first time it opened: the card kept the height of its content
// before the local model server had answered.
TEST_F(ChooseBrainSheetTest, TheCardGrowsWithItsContent) {
  ShownSheet shown;
  ASSERT_TRUE(shown.show());
  ChooseBrainSheet* sheet = shown.sheet;
  QWidget* card = sheet->card();
  EXPECT_GE(card->height(), card->heightForWidth(card->width()));
  expectNothingCut(*card);
  sheet->setPath(ChooseBrainSheet::Path::ownKey);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_GE(card->height(), card->heightForWidth(card->width()));
  expectNothingCut(*card);
}

// What a widget was asked to repaint, summed up.
class PaintedRegion : public QObject {
 public:
  explicit PaintedRegion(QWidget& widget) { widget.installEventFilter(this); }
  QRegion region;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

// The shadow reaches past the card: when the card changes height the
// sheet repaints it whole, or the old shadow stayed and the new one was
// cut off at the card's edge.
TEST_F(ChooseBrainSheetTest, TheShadowFollowsTheCardWhenItChangesHeight) {
  ShownSheet shown;
  ASSERT_TRUE(shown.show());
  ChooseBrainSheet* sheet = shown.sheet;
  const QRect before = sheet->card()->geometry();
  PaintedRegion painted(*sheet);
  sheet->setPath(ChooseBrainSheet::Path::ownKey);
  settle();
  const QRect after = sheet->card()->geometry();
  ASSERT_NE(after.height(), before.height());
  // Beside the card's lower corners, in the shadow's band under it.
  for (const QRect& card : {before, after})
    for (const QPoint& shadow : {card.bottomLeft() + QPoint(-6, 14), card.bottomRight() + QPoint(6, 14)})
      EXPECT_TRUE(painted.region.contains(shadow)) << shadow.x() << "," << shadow.y();
}


void savePicture(QWidget& widget, const QString& name) {
  QString folder = qEnvironmentVariable("BREVIO_SCREENSHOT_DIR", QStringLiteral("/work/screens/agent"));
  if (!QDir(folder).exists()) folder = test::makeTempFolder(QStringLiteral("screens"));
  widget.grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

// With no local model server the status row holds a wrapped line and two
// buttons, and the install hint wraps under it: the sheet the library opens
// (its window as large as on a 1280 by 800 screen) once showed one line of
// each and buttons a few pixels high. Whether nothing listens, another
// server answers late, or the answer lands while the window is hidden, the
// card shows whole.
TEST_F(ChooseBrainSheetTest, TheLocalRowLaysOutWholeWhereNoModelServerAnswers) {
  enum class Answer { nothingListens, anotherServerLate, beforeTheWindowShows };
  for (const Answer answer : {Answer::nothingListens, Answer::anotherServerLate, Answer::beforeTheWindowShows}) {
    SCOPED_TRACE(int(answer));
    auto other = std::make_unique<test::ScriptedHttpServer>();
    other->setFallback([](const test::RecordedRequest&) { return test::ScriptedResponse::fixed(404, "no"); });
    const QString address = other->url().toString();
    if (answer != Answer::anotherServerLate) other.reset();
    UserDefaults::standard().set(QLatin1String(OllamaService::kOllamaBaseURLKey), address);
    QWidget window;
    window.resize(1180, 760);
    auto* sheet = new ChooseBrainSheet([] {}, &window);
    sheet->setGeometry(window.rect());
    if (answer == Answer::beforeTheWindowShows) sheet->show();
    else window.show();
    ASSERT_TRUE(pumpUntil([&] { return cardShows(*sheet->card(), QStringLiteral("isn't running")); }));
    settle();
    window.show();
    settle();
    QWidget* card = sheet->card();
    EXPECT_GE(card->height(), card->heightForWidth(card->width()));
    expectNothingCut(*card);
    savePicture(window, QStringLiteral("brain-sheet-no-model-server-%1").arg(int(answer)));
    // The check sees what the user saw: the card held to the height it had
    // while looking cuts the lines and squashes the buttons.
    card->setFixedHeight(card->height() - 40);
    settle();
    EXPECT_FALSE(cutParts(*card).isEmpty());
  }
}

// The sheet opens at once over a keyring that does not answer: the local
// path shows the stored model at once, and a key read late fills its field.
TEST_F(ChooseBrainSheetTest, AKeyringThatDoesNotAnswerNeverHoldsTheSheet) {
  test::ScriptedHttpServer ollama;
  ollama.setFallback([](const test::RecordedRequest&) {
    return test::ScriptedResponse::fixed(200, R"({"models":[{"name":"llama3.2:3b"}]})");
  });
  UserDefaults::standard().set(QLatin1String(OllamaService::kOllamaBaseURLKey), ollama.url().toString());
  storeLocalModel(QStringLiteral("llama3.2:3b"));
  keyring().plant(QStringLiteral("Brevio-anthropic-key"), "sk-ant-1");

  keyring().holdAnswers();
  QWidget window;
  window.resize(900, 700);
  auto* sheet = new ChooseBrainSheet([] {}, &window);
  sheet->setGeometry(window.rect());
  window.show();
  ASSERT_NE(sheet->ollamaSetup(), nullptr);
  EXPECT_EQ(sheet->ollamaSetup()->model(), QStringLiteral("llama3.2:3b"));
  EXPECT_FALSE(sheet->readingKeyring());
  // The local model server's answer lands while the keyring stays silent,
  // and the card lays itself out around it.
  ASSERT_TRUE(pumpUntil([&] { return cardShows(*sheet->card(), QStringLiteral("model installed")); }));
  settle();
  expectNothingCut(*sheet->card());
  savePicture(window, QStringLiteral("brain-sheet-local-while-keyring-silent"));

  sheet->setPath(ChooseBrainSheet::Path::ownKey);
  keyring().holdAnswers();
  sheet->selectOwnKind(BrainKind::Anthropic);
  ASSERT_TRUE(sheet->readingKeyring());
  EXPECT_FALSE(sheet->keyField()->isEnabled());
  EXPECT_EQ(sheet->probe().text, QString::fromUtf8(kReadingKeyringMessage));
  sheet->saveAndCheckKey();
  EXPECT_EQ(keyring().writeCount(), 0);
  keyring().releaseAnswers();
  ASSERT_TRUE(pumpUntil([&] { return !sheet->readingKeyring(); }));
  EXPECT_EQ(sheet->keyField()->value(), QStringLiteral("sk-ant-1"));
  EXPECT_TRUE(sheet->keyField()->isEnabled());
  EXPECT_EQ(sheet->probe().kind, BrainProbeState::Kind::Idle);
}

// The sheet opens while the keyring is still to say whether it keeps keys,
// and the field takes typing at once: the keyring's answer, though a key is
// stored, leaves what was typed in place, and "Done", pressed before or after
// that answer, saves and checks what was typed.
TEST_F(ChooseBrainSheetTest, AKeyTypedBeforeTheKeyringAnswersIsTheOneDoneSaves) {
  for (const bool doneBeforeTheAnswer : {true, false}) {
    SCOPED_TRACE(doneBeforeTheAnswer ? "Done before the keyring answered" : "Done after the keyring answered");
    test::ScriptedHttpServer openAI;
    openAI.setFallback([](const test::RecordedRequest&) { return test::ScriptedResponse::fixed(200, R"({"data":[]})"); });
    defaults().set(QStringLiteral("openAIBaseURL"), openAI.url().toString());
    defaults().set(QStringLiteral("lastOwnBrain"), QStringLiteral("openai"));
    keyring().plant(QStringLiteral("Brevio-openai-key"), "sk-stored");
    keyring().holdAnswers();
    int closed = 0;
    ChooseBrainSheet sheet([&closed] { ++closed; });
    ASSERT_TRUE(sheet.keyField()->isEnabled());
    QTest::keyClicks(sheet.keyField()->lineEdit(), QStringLiteral("sk-typed"));
    if (doneBeforeTheAnswer) {
      sheet.finish();
      EXPECT_EQ(closed, 0) << "Done closed the sheet with the typed key unsaved";
    }
    keyring().releaseAnswers();
    secretCallers().drain();
    settle();
    EXPECT_EQ(sheet.keyField()->value(), QStringLiteral("sk-typed"));
    if (!doneBeforeTheAnswer) sheet.finish();
    ASSERT_TRUE(pumpUntil([&] { return closed > 0 || sheet.probe().kind == BrainProbeState::Kind::Failed; }, 10000));
    EXPECT_EQ(closed, 1) << sheet.probe().text.toStdString();
    EXPECT_EQ(loadAPIKey(brainKeyAccount(BrainKind::OpenAI)), QStringLiteral("sk-typed"));
    EXPECT_EQ(defaults().string(QLatin1String(kBrainProviderKey)), QStringLiteral("openai"));
    defaults().remove(QLatin1String(kBrainProviderKey));
  }
}

}  // namespace
}  // namespace brevio
