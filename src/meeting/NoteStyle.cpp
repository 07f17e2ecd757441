#include "meeting/NoteStyle.h"

#include "meeting/TextRules.h"
#include "platform/FeatureSwitch.h"
#include "platform/UserDefaults.h"

#include <QStringList>

#include <array>

namespace brevio {
namespace {

bool noteStylesEnabled() { return featureSwitch(FeatureSwitch::NoteStyles, true); }

QString item(const QString& heading, const QString& rule) { return QStringLiteral("'%1' (%2)").arg(heading, rule); }

const char* const kTimestampRule =
    "End EVERY bullet with the timestamp of the transcript line it came from: exactly one timestamp in square "
    "brackets, copied character for character from the transcript, like '[12:04]'; never invented, never two on "
    "one bullet, never a range like '[6:01] through [6:20]'";

QString sharedClosingItems() {
  return QStringList{
      item("## Decisions",
           "bullets: what the meeting agreed on or settled, each written as the outcome itself; a point counts when "
           "the people present agreed to it, accepted a proposal without objection, chose between options, or fixed "
           "a date, a number or an owner, even if nobody said \"decide\"; a suggestion left open never becomes a "
           "decision; when nothing was agreed write '- none'"),
      item("## Action items",
           "GitHub checkboxes, each exactly '- [ ] Owner: task. One sentence of context.'; the owner is the "
           "person's name; leave out the 'Owner: ' part when nobody was assigned"),
      item("## Open questions",
           "bullets: only what was still unresolved when the meeting ended; a question that was raised and then "
           "answered or agreed on goes under '## Decisions' instead"),
  }
      .join(QStringLiteral(", "));
}

QString buildSectionList(NoteStyle style) {
  QStringList items;
  switch (style) {
    case NoteStyle::Minutes:
      items << item("## Summary", "3 to 5 sentences: why the meeting happened, what was covered, where it landed")
            << item("## Topics",
                    "3 to 5 blocks; each block is a short topic name alone on its own line in bold, like "
                    "'**Pricing and volume**', then 1 to 3 sentences of plain prose under it; no bullets inside "
                    "this section")
            << item("## Details",
                    QStringLiteral("10 to 20 bullets in the order things came up, one point each, specific "
                                   "(numbers, dates, product and company names, prices, objections, who said it); %1")
                        .arg(QLatin1String(kTimestampRule)));
      break;
    case NoteStyle::Brief:
      items << item("## Summary", "2 to 3 sentences: what the meeting was about and where it landed");
      break;
    case NoteStyle::Client:
      items << item("## Summary", "3 to 5 sentences: who the call was with, what they want, where it landed")
            << item("## Their situation",
                    "plain prose, no bullets: what they need, the context they gave, and the objections or doubts "
                    "they raised, in their own terms")
            << item("## What we offered",
                    "plain prose, no bullets: what was proposed, which options, which prices and conditions were "
                    "named");
      break;
    case NoteStyle::Interview:
      items << item("## Summary", "3 to 5 sentences: who was interviewed, for what, and how it went")
            << item("## Background", "plain prose, no bullets: the candidate's career so far as they told it")
            << item("## Answers",
                    QStringLiteral("8 to 15 bullets in the order the questions came up; each bullet is the question "
                                   "in a few words, then the candidate's answer; %1")
                        .arg(QLatin1String(kTimestampRule)))
            << item("## Strengths", "bullets: what spoke for the candidate, with what they said as evidence")
            << item("## Concerns", "bullets: what spoke against them, or what stayed unclear");
      break;
  }
  items << sharedClosingItems();
  if (style == NoteStyle::Client)
    items << item("## Next step", "exactly one sentence: who gets back to whom, and when");
  return items.join(QStringLiteral(", "));
}

}  // namespace

QList<NoteStyle> allNoteStyles() {
  return {NoteStyle::Minutes, NoteStyle::Brief, NoteStyle::Client, NoteStyle::Interview};
}

QString noteStyleRawValue(NoteStyle style) {
  switch (style) {
    case NoteStyle::Minutes: return QStringLiteral("minutes");
    case NoteStyle::Brief: return QStringLiteral("brief");
    case NoteStyle::Client: return QStringLiteral("client");
    case NoteStyle::Interview: return QStringLiteral("interview");
  }
  return {};
}

std::optional<NoteStyle> noteStyleFromRawValue(const QString& raw) {
  for (const NoteStyle style : allNoteStyles())
    if (noteStyleRawValue(style) == raw) return style;
  return std::nullopt;
}

QString noteStyleDisplayName(NoteStyle style) {
  switch (style) {
    case NoteStyle::Minutes: return QStringLiteral("Minutes");
    case NoteStyle::Brief: return QStringLiteral("Brief");
    case NoteStyle::Client: return QStringLiteral("Client call");
    case NoteStyle::Interview: return QStringLiteral("Interview");
  }
  return {};
}

NoteStyle storedDefaultNoteStyle() {
  if (!noteStylesEnabled()) return NoteStyle::Minutes;
  const auto stored = UserDefaults::standard().string(QLatin1String(kNoteStyleDefaultKey));
  if (!stored) return NoteStyle::Minutes;
  return noteStyleFromRawValue(*stored).value_or(NoteStyle::Minutes);
}

void setStoredDefaultNoteStyle(NoteStyle style) {
  UserDefaults::standard().set(QLatin1String(kNoteStyleDefaultKey), noteStyleRawValue(style));
}

QString noteCustomInstructions() {
  if (!noteStylesEnabled()) return {};
  return text::trimWhite(UserDefaults::standard().string(QLatin1String(kNoteStyleCustomInstructionsKey)).value_or(QString()));
}

void setNoteCustomInstructions(const QString& instructions) {
  UserDefaults::standard().set(QLatin1String(kNoteStyleCustomInstructionsKey), text::trimWhite(instructions));
}

const QString& noteSectionList(NoteStyle style) {
  // Built once; a function-local static is initialised safely from any thread.
  static const std::array<QString, 4> lists = {buildSectionList(NoteStyle::Minutes), buildSectionList(NoteStyle::Brief),
                                               buildSectionList(NoteStyle::Client),
                                               buildSectionList(NoteStyle::Interview)};
  return lists.at(static_cast<size_t>(style));
}

}  // namespace brevio
