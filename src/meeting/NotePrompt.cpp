#include "meeting/NotePrompt.h"

#include "meeting/TextRules.h"

#include <QStringList>

namespace brevio {
namespace {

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
