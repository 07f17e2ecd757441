#include "onboarding/ExampleMeetingData.h"

#include "library/window/LibraryState.h"
#include "platform/core/Clock.h"

#include <QStringList>

namespace brevio {
namespace {

const QStringList kNoteHead{
    QStringLiteral("# Product standup"),
    QString(),
    QStringLiteral("## Summary"),
    QStringLiteral("The team walked through the last working day before the beta goes out. Builds have been green "
                   "since Tuesday and the launch crash that held the release up last week is gone, confirmed by "
                   "twenty runs of the old reproduction. The onboarding copy is signed off and already in the build, "
                   "which leaves the pricing page as the only open piece. Anselm has the layout finished and is "
                   "waiting on the final tiers from finance, expected this morning, so the page can still make the "
                   "Thursday build. The German translation is deliberately left out of this release."),
    QString(),
    QStringLiteral("## Decisions"),
    QStringLiteral("- The beta ships on Friday, with the pricing page landing in the Thursday build."),
    QStringLiteral("- The onboarding copy is final as it stands, with no second review round."),
    QStringLiteral("- The German translation waits for the release after this one."),
    QString(),
    QStringLiteral("## Tasks"),
    QStringLiteral("- Anselm: finish the pricing page once finance sends the tiers."),
    QStringLiteral("- Greta: write the support brief and send it out today."),
    QStringLiteral("- Anselm: turn the crash fix into a regression test before Friday."),
    QStringLiteral("- You: record the walkthrough for the release note this afternoon."),
    QString(),
    QStringLiteral("## Transcript"),
    QStringLiteral("<details><summary>Full transcript</summary>"),
    QString(),
};

struct AnswerGroup {
  QStringList keywords;
  QString answer;
};

const QList<AnswerGroup>& answerGroups() {
  static const QList<AnswerGroup> groups{
      {{QStringLiteral("deadline"), QStringLiteral("when"), QStringLiteral("friday"), QStringLiteral("ship"),
        QStringLiteral("date")},
       QStringLiteral("Friday. The beta goes out on Friday, as long as the pricing tiers arrive in time for the "
                      "Thursday build.")},
      {{QStringLiteral("decide"), QStringLiteral("decision"), QStringLiteral("decided"), QStringLiteral("agreed")},
       QStringLiteral("Two. The beta ships Friday, and the German translation waits for the release after this one "
                      "because half a translation is worse than none.")},
      {{QStringLiteral("task"), QStringLiteral("todo"), QStringLiteral("to do"), QStringLiteral("who"),
        QStringLiteral("action"), QStringLiteral("owner")},
       QStringLiteral("Greta writes the short brief today and puts the German export issue in it. Anselm chases the "
                      "pricing tiers and turns the crash fix into a regression test before Friday.")},
      {{QStringLiteral("summary"), QStringLiteral("summarise"), QStringLiteral("summarize"), QStringLiteral("recap"),
        QStringLiteral("what")},
       QStringLiteral("Builds are green and the launch crash is gone. The pricing page is the last open piece, "
                      "waiting on tiers from finance. Beta on Friday, German translation held back.")},
  };
  return groups;
}

struct LibraryEntry {
  int daysAgo;
  const char* title;
  const char* summary;
  const char* tag;
};

constexpr LibraryEntry kLibrary[] = {
    {0, "Product standup", "Beta ships Friday; the pricing page lands Thursday.", "Team"},
    {1, "Pricing page review", "Three tiers agreed; finance sends the final numbers today.", "Product"},
    {2, "1:1 with Greta", "Career check-in; she wants to lead the mobile rewrite.", "1:1"},
    {3, "Beta feedback triage", "Nine reports, two real bugs, the rest is wording.", "Support"},
    {5, "Roadmap for Q4", "Search and sharing in, the plugin API pushed to next year.", "Planning"},
    {6, "Design review", "Settings redesign approved; the empty states get one more pass.", "Design"},
    {9, "Customer call: Fernhollow", "They need SSO before they can roll out to the whole team.", "Sales"},
    {12, "All hands", "Headcount, the Friday beta, and the office move in November.", "Team"},
};

}  // namespace

const QList<ExampleRow>& exampleTranscript() {
  static const QList<ExampleRow> rows{
      {QStringLiteral("You"), QStringLiteral("Morning everyone. Short one today, we go round and then I let you go.")},
      {QStringLiteral("Greta"), QStringLiteral("Morning. I can start if that helps.")},
      {QStringLiteral("You"), QStringLiteral("Go ahead.")},
      {QStringLiteral("Greta"), QStringLiteral("Builds have been green since Tuesday. The launch crash is gone, and I have not seen it come back in any of the nightly runs.")},
      {QStringLiteral("Anselm"), QStringLiteral("I can confirm that. I ran the old repro twenty times yesterday and it never reproduced.")},
      {QStringLiteral("You"), QStringLiteral("Good. That was the one thing I was still nervous about.")},
      {QStringLiteral("Greta"), QStringLiteral("The onboarding copy is final as well. I signed it off yesterday and it is already in the build.")},
      {QStringLiteral("You"), QStringLiteral("So the pricing page is the last open piece.")},
      {QStringLiteral("Anselm"), QStringLiteral("It is. The layout is done, the numbers are not. I am waiting on the final tiers from finance.")},
      {QStringLiteral("You"), QStringLiteral("When do you get those?")},
      {QStringLiteral("Anselm"), QStringLiteral("Today, they said. If they land this morning I can have the page in the Thursday build.")},
      {QStringLiteral("You"), QStringLiteral("Then Friday still works for the beta.")},
      {QStringLiteral("Greta"), QStringLiteral("Friday works for me. I would like support to know before the invites go out.")},
      {QStringLiteral("You"), QStringLiteral("Agreed. Greta, can you write the brief and send it today?")},
      {QStringLiteral("Greta"), QStringLiteral("Yes. Short one, what is in the beta, what is not, and where to send the bug reports.")},
      {QStringLiteral("Anselm"), QStringLiteral("Add the known issue with the German export while you are there.")},
      {QStringLiteral("Greta"), QStringLiteral("Will do.")},
      {QStringLiteral("You"), QStringLiteral("What about the German translation, is that in or out?")},
      {QStringLiteral("Greta"), QStringLiteral("Out. It is half done and half a translation is worse than none.")},
      {QStringLiteral("Anselm"), QStringLiteral("I agree. It can go in the release after this one.")},
      {QStringLiteral("You"), QStringLiteral("Fine, it waits. Anything else that could move Friday?")},
      {QStringLiteral("Anselm"), QStringLiteral("Only the tiers. If finance slips past tomorrow I will say so straight away.")},
      {QStringLiteral("Greta"), QStringLiteral("Nothing from me.")},
      {QStringLiteral("You"), QStringLiteral("Then that is it. Anselm, one more thing, please turn the crash fix into a regression test before Friday.")},
      {QStringLiteral("Anselm"), QStringLiteral("On it.")},
      {QStringLiteral("You"), QStringLiteral("Thanks both. I will record the walkthrough for the release note this afternoon.")},
  };
  return rows;
}

const QString& exampleNoteMarkdown() {
  static const QString markdown = [] {
    QString text;
    for (const QString& line : kNoteHead) text += line + QLatin1Char('\n');
    QStringList lines;
    const QList<ExampleRow>& rows = exampleTranscript();
    for (int i = 0; i < rows.size(); ++i) {
      const int seconds = 12 + 72 * i;
      const QString stamp = QStringLiteral("%1:%2")
                                .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                                .arg(seconds % 60, 2, 10, QLatin1Char('0'));
      lines << QLatin1Char('[') + stamp + QStringLiteral("] ") + rows[i].speaker + QStringLiteral(": ") + rows[i].text;
    }
    return text + lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n</details>");
  }();
  return markdown;
}

QString exampleTranscriptText() {
  QStringList lines;
  for (const ExampleRow& row : exampleTranscript()) lines << row.speaker + QStringLiteral(": ") + row.text;
  return lines.join(QLatin1Char('\n'));
}

QString exampleAnswer(const QString& question, int earlierQuestions) {
  const QString lowered = question.toLower();
  for (const AnswerGroup& group : answerGroups())
    for (const QString& keyword : group.keywords)
      if (lowered.contains(keyword)) return group.answer;
  if (earlierQuestions % 2 != 0)
    return QStringLiteral("The call settled on Friday for the beta. Greta writes the brief today, Anselm is waiting "
                          "on the tiers from finance, and the crash fix becomes a regression test.");
  return QStringLiteral("From this call: the beta ships Friday, the pricing page is the last open piece, and the "
                        "German translation waits for the next release.");
}

QList<MeetingNote> exampleLibraryNotes(const QDateTime& now) {
  QList<MeetingNote> notes;
  int number = 1;
  for (const LibraryEntry& entry : kLibrary) {
    MeetingNote note;
    note.id = QStringLiteral("tavlin-example:preview-%1").arg(number);
    note.title = QString::fromUtf8(entry.title);
    note.summary = QString::fromUtf8(entry.summary);
    note.date = now.addSecs(-qint64(entry.daysAgo) * 86400);
    note.tags = QStringList{QString::fromUtf8(entry.tag)};
    if (number == 1) note.body = exampleNoteMarkdown();
    notes << note;
    ++number;
  }
  return notes;
}

std::unique_ptr<LibraryState> makeExampleLibraryState() {
  auto state = std::make_unique<LibraryState>();
  state->setFrozen(true);
  const QList<MeetingNote> notes = exampleLibraryNotes(Clock::shared().now());
  state->setNotes(notes);
  if (!notes.isEmpty()) state->setSelection(notes.constFirst().id);
  state->setLoadedOnce(true);
  state->setSplashVisible(false);
  return state;
}

}  // namespace brevio
