#pragma once

// The text before a window as the window's prompt, and the guard on it:
// when a reading prompted that way is to be read again without that text,
// and when a window's text goes on into the next window's prompt.
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>

namespace brevio::whisper {

// How many words in a row make a run that a reading and its prompt share.
inline constexpr qsizetype kPromptRunWords = 4;

// The share of the reading's runs of four words (as the filters count
// words) that occur in the prompt too; 0 for a reading of fewer than four.
double shareOfRunsInPrompt(const QStringList& readingWords, const QStringList& promptWords);

// A reading that is its prompt read again rather than the audio: at least
// half of its runs of four words are the prompt's. Prompted with the text
// before it, a mostly quiet window reads that text once more, confidently,
// and every window after it copies the copy.
bool repeatsPrompt(const QString& reading, const QString& prompt);

// A sentence of a reading, and whether the voice measure hears voice under it.
struct ReadSentence {
  QString text;
  bool voiced = true;
};

// A reading that copies its prompt where nothing was said: a sentence the
// voice measure hears no voice under that repeats the prompt (invented over
// the quiet beside words really said). A voiced sentence said again is what
// was said: a meeting repeats itself.
bool inventsFromPrompt(const QVector<ReadSentence>& sentences, const QString& prompt);

// Under the text before as prompt, a sentence whose tokens average a lower
// log-probability than this is read as a guess. The prompt makes the model
// surer of what it guesses, so this lies above the unprompted mark of -1.0:
// German inside English read as English words reads at -0.9 under an
// English prompt, -1.1 without.
inline constexpr float kGuessUnderPrompt = -0.8f;

// What a window's reading under the text before says of that prompt.
struct PromptedReading {
  std::size_t temperaturesTried = 1;
  float weakestSentence = 0;  // the lowest mean log-probability of its sentences
  bool repeatsPrompt = false;  // repeatsPrompt or inventsFromPrompt
  float noSpeech = 0;          // the model's no-speech probability for the window
};

// Whether a reading prompted with the text before is read again with the
// prompt tokens alone, the window being read as it would be without that
// text: when its first temperature failed (the prompt drew a loop, a
// compression ratio above its threshold, or nothing the model is sure of),
// when it repeats the prompt, or when a sentence of it is a guess (a
// sentence in another language read as the prompt's).
bool readAgainWithoutPreviousText(const PromptedReading& reading);

// Whether a window read both with the text before and without it keeps the
// reading without: when the prompted one shows the prompt at fault, or when
// the one without is surer the window holds speech (a window after a long
// quiet stretch is read both ways: there the model's sense of speech is what
// loses short closings, and the prompt sways it either way).
bool keepsReadingWithoutPreviousText(const PromptedReading& prompted, float noSpeechWithout);

// What a decoded window passes on to the next window's prompt.
struct PromptedWindow {
  float hottestTemperature = 0;          // the last temperature tried on it
  std::size_t temperaturesTried = 1;
  bool readWithoutPreviousText = false;  // the guard read it again without that text
};

// Whether the window's text joins the next window's prompt; otherwise the
// prompt starts over. Not after a window that needed a temperature above
// 0.5, as the model's toolkit has it; guarded, not after one whose first
// temperature failed either (a loop or a guess is no prompt), nor after one
// the guard read again: the window after it reads the words the prompt
// ends on as already said.
bool carriesIntoNextPrompt(const PromptedWindow& window, bool guarded);

}  // namespace brevio::whisper
