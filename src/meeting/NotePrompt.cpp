#include "meeting/NotePrompt.h"

#include "meeting/NoteStyleDefaults.h"
#include "meeting/TextRules.h"

#include <QStringList>

#include <array>

namespace brevio {
namespace {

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


QString openingSentence(NoteStyle style) {
  switch (style) {
    case NoteStyle::Minutes:
      return QStringLiteral(
          "Turn this meeting transcript into a written record of the meeting, the way minutes are written: someone "
          "who was not there should be able to follow what happened from your note alone, without opening the "
          "transcript.");
    case NoteStyle::Brief:
      return QStringLiteral(
          "Turn this meeting transcript into a short brief: only what someone needs to act on, nothing else.");
    case NoteStyle::Client:
      return QStringLiteral(
          "Turn this transcript of a call with a customer or prospect into a written record for whoever picks the "
          "relationship up next.");
    case NoteStyle::Interview:
      return QStringLiteral(
          "Turn this transcript of an interview with a candidate into a written record for whoever decides on "
          "them.");
  }
  return {};
}

const char* const kOutputRules =
    " Prefer the concrete over the general, keep the speakers' own terms, and never pad."
    " Output EXACTLY this and nothing else."
    " Line 1: a concise title, max 6 words, no trailing period, no label, no quotes, plain text. Line 1 is the title"
    " itself, never reasoning, an explanation or a remark about the transcript, neither before it nor in its place."
    " If the transcript is too short or too garbled to tell what was discussed, the title is 'Short recording',"
    " written in the language the meeting was held in."
    " Line 2: a one-sentence summary, max ~16 words, plain text."
    " Then a blank line, then GitHub-flavored Markdown with EXACTLY these sections, in this order: ";

const char* const kSectionRules =
    ". Use '## ' only for those section headings; no other Markdown heading may appear anywhere in the output."
    " A section with nothing in it gets '- none'."
    " A very short meeting, or one where nothing was decided, changes none of this: write every section anyway,"
    " with '- none' under the empty ones, never plain prose instead."
    " Never use em-dashes (—); use commas or periods."
    " Language: these instructions being in English says nothing about the note's language. Write the title, the"
    " summary line and all text under the headings in the language most of the meeting was spoken in (a mostly"
    " German meeting gets a German note), unless the user's own instructions below name a language."
    " Keep the '## ' headings, '- none' and the 'Speaker N' labels exactly as written here, in English, and keep"
    " names, quotes and product terms as they were said.";

}  // namespace

const QString& noteSectionList(NoteStyle style) {
  // Built once; a function-local static is initialised safely from any thread.
  static const std::array<QString, 4> lists = {buildSectionList(NoteStyle::Minutes), buildSectionList(NoteStyle::Brief),
                                               buildSectionList(NoteStyle::Client),
                                               buildSectionList(NoteStyle::Interview)};
  return lists.at(static_cast<size_t>(style));
}

QString customInstructionsParagraph(const QString& instructions) {
  QStringList lines;
  QString current;
  const auto flush = [&] {
    const QString line = text::trimSpacesAndTabs(current);
    if (!line.isEmpty()) lines.append(line);
    current.clear();
  };
  // Every line-break character ends a line; a CR LF pair only adds an empty
  // line in between, which is dropped like any other.
  for (const char32_t c : text::codePoints(instructions)) {
    if (text::isLineBreak(c)) {
      flush();
    } else {
      current += text::fromCodePoint(c);
    }
  }
  flush();
  if (lines.isEmpty()) return {};
  return QStringLiteral(
             " The user's own instructions for every note, follow them unless they conflict with the section rules "
             "above: ") +
         lines.join(QLatin1Char(' '));
}

QString notePrompt(NoteStyle style, const QString& sectionList, const QString& extra) {
  return openingSentence(style) + QString::fromUtf8(kOutputRules) + sectionList + QString::fromUtf8(kSectionRules) +
         extra + customInstructionsParagraph(noteCustomInstructions());
}

}  // namespace brevio
