#include "speech/whisper/RecognitionCases.h"

#include "speech/whisper/NonSpeechSounds.h"
#include "speech/whisper/SpokenAudio.h"

#include <cmath>

namespace brevio::test {

namespace {

double secondsOf(const QVector<float>& samples) { return double(samples.size()) / 16000.0; }

}  // namespace

QVector<float> quiet(double seconds) { return QVector<float>(qsizetype(seconds * 16000), 0.0f); }

std::optional<QVector<float>> spoken(const char* text, const char* voice, int wordsPerMinute, float gain) {
  std::optional<QVector<float>> samples = speak(QString::fromUtf8(text), wordsPerMinute, QString::fromLatin1(voice));
  if (samples)
    for (float& sample : *samples) sample *= gain;
  return samples;
}

QVector<float> withoutSilentEnds(const QVector<float>& samples) {
  constexpr float kSilent = 0.003f;
  qsizetype first = 0;
  qsizetype last = samples.size();
  while (first < last && std::abs(samples[first]) < kSilent) ++first;
  while (last > first && std::abs(samples[last - 1]) < kSilent) --last;
  return samples.mid(first, last - first);
}

std::vector<NonSpeech> nonSpeechKinds() {
  return {NonSpeech{"silence", [] { return std::optional(QVector<float>(kNoiseSamples, 0.0f)); }},
          NonSpeech{"pink_noise", [] { return soxPinkNoise(0.05f); }},
          NonSpeech{"pink_noise_with_drop_outs", [] { return pinkNoiseWithDropOuts(12); }},
          NonSpeech{"pink_noise_with_other_drop_outs", [] { return pinkNoiseWithDropOuts(15); }},
          NonSpeech{"white_noise", [] { return std::optional(whiteNoise(kNoiseSamples, 0.05f, 3)); }},
          NonSpeech{"brown_noise", [] { return std::optional(brownNoise(kNoiseSamples, 0.1f)); }},
          NonSpeech{"mains_hum", [] { return std::optional(hum(kNoiseSamples, 50, 0.1f)); }},
          NonSpeech{"chords", [] { return std::optional(chords()); }},
          NonSpeech{"chords_and_melody", [] { return std::optional(chordsAndMelody()); }},
          NonSpeech{"clicks", [] { return std::optional(clicks()); }},
          NonSpeech{"breathing", [] { return std::optional(breathing()); }},
          NonSpeech{"quiet_room", []() -> std::optional<QVector<float>> {
                      std::optional<QVector<float>> noise = soxPinkNoise(0.003f);
                      if (!noise) return std::nullopt;
                      QVector<float> room = *noise;
                      const QVector<float> mains = hum(kNoiseSamples, 50, 0.002f);
                      for (qsizetype i = 0; i < room.size(); ++i) room[i] += mains[i];
                      return std::optional(room);
                    }}};
}

std::vector<NonSpeech> baseNonSpeechKinds() { return {NonSpeech{"babble", babble}}; }

std::vector<NonSpeech> breathKinds() {
  return {NonSpeech{"breath_bursts", [] { return std::optional(breathBursts(40)); }}};
}

std::optional<SpeechThenSound> speechThenSound(const QVector<float>& sound) {
  const auto sentence = spoken(kSlides, "en-us+m3", 160);
  if (!sentence) return std::nullopt;
  SpeechThenSound recording;
  recording.samples = *sentence + quiet(1) + sound;
  recording.said = QString::fromLatin1(kSlides);
  recording.speechEnd = secondsOf(*sentence);
  return recording;
}

std::vector<Closing> closingsAfterAPause() {
  return {Closing{"after_2_s", 3, kPlan, 2, "Thank you.", "en-us+m7", 1.0f},
          Closing{"after_6_s", 3, kPlan, 6, "Thank you.", "en-us+m7", 1.0f},
          Closing{"thanks_bye_after_12_s", 3, kPlan, 12, "Thanks, bye.", "en-us+f2", 1.0f},
          Closing{"after_20_s", 3, kPlan, 20, "Thank you.", "en-us+m7", 1.0f},
          // The window holding the closing opens at the first one's
          // end, inside the quiet, a few seconds before it.
          Closing{"after_20_s_past_the_window", 0, kBudget, 20, "See you next week.", "en-gb+m1", 1.0f}};
}

std::vector<Closing> moreClosingsAfterAPause() {
  return {Closing{"after_16_s", 3, kPlan, 16, "Thank you.", "en-gb+f3", 1.0f},
          Closing{"after_20_s_softly", 3, kPlan, 20, "Thank you.", "en-us+m7", 0.1f}};
}

std::vector<Closing> closingsBeforeALongSilence() {
  return {Closing{"thanks_everyone_before_20_s", 3, kPlan, 1, "Thanks, everyone.", "en-us+f2", 1.0f, 20},
          Closing{"see_you_next_week_before_20_s", 3, kBudget, 2, "See you next week.", "en-gb+m1", 1.0f, 20}};
}

std::optional<Recording> closingRecording(const Closing& c) {
  const auto sentence = spoken(c.sentence, "en-us+m7");
  const auto closing = spoken(c.closing, c.voice, 140, c.gain);
  if (!sentence || !closing) return std::nullopt;
  return Recording{quiet(c.lead) + *sentence + quiet(c.pause) + *closing + quiet(c.after),
                   QString::fromUtf8(c.sentence) + u' ' + QString::fromUtf8(c.closing)};
}

std::vector<Opening> meetingOpenings() {
  return {Opening{"pink_noise", [] { return soxPinkNoise(0.05f); }, nullptr},
          Opening{"brown_noise_30_s", [] { return std::optional(brownNoise(30 * 16000, 0.1f)); }, nullptr, 12}};
}

std::vector<Opening> moreMeetingOpenings() {
  return {Opening{"white_noise", [] { return std::optional(whiteNoise(30 * 16000, 0.05f, 3)); }, nullptr},
          Opening{"german", [] { return spoken(kGerman, "de+m3", 130); }, kGerman}};
}

std::optional<OpeningRecording> openingRecording(const Opening& o) {
  const std::optional<QVector<float>> opening = o.make();
  const auto budget = spoken(kBudget, "en-us+m3");
  const auto plan = spoken(kPlan, "en-gb+m1");
  if (!opening || !budget || !plan) return std::nullopt;
  OpeningRecording recording;
  recording.samples = *opening + quiet(1) + *budget + quiet(1) + *plan + quiet(1) + *budget + quiet(1) + *plan;
  recording.english = QStringList{kBudget, kPlan, kBudget, kPlan}.join(u' ');
  recording.said = o.said ? QString::fromUtf8(o.said) + u' ' + recording.english : recording.english;
  // A window's first segment may start a little before its first word.
  recording.englishStart = secondsOf(*opening) - 0.3;
  return recording;
}

std::vector<EnglishClosing> englishClosingsAfterGerman() {
  return {EnglishClosing{"see_you_after_12_s_then_german", 12, "See you next week.", "en-gb+m1", true},
          EnglishClosing{"thank_you_after_6_s", 6, "Thank you.", "en-us+m7", false}};
}

std::vector<EnglishClosing> moreEnglishClosingsAfterGerman() {
  return {EnglishClosing{"thank_you_after_20_s", 20, "Thank you.", "en-us+m7", false},
          EnglishClosing{"thanks_bye_after_20_s", 20, "Thanks, bye everyone.", "en-us+f2", false},
          EnglishClosing{"thanks_bye_after_20_s_then_german", 20, "Thanks, bye everyone.", "en-us+f2", true}};
}

std::optional<EnglishClosingRecording> englishClosingRecording(const EnglishClosing& c) {
  const auto german = spoken(kGerman, "de+m3", 130);
  const auto closing = spoken(c.closing, c.voice);
  const auto after = spoken(kGermanAfter, "de+m3", 130);
  if (!german || !closing || !after) return std::nullopt;
  EnglishClosingRecording recording;
  recording.samples = *german + quiet(c.pause);
  recording.closingStart = secondsOf(recording.samples);
  recording.samples += *closing;
  recording.closingEnd = secondsOf(recording.samples);
  recording.said = QString::fromUtf8(kGerman) + u' ' + QString::fromUtf8(c.closing);
  if (c.germanAfter) {
    recording.samples += quiet(1.5) + *after;
    recording.said += u' ' + QString::fromUtf8(kGermanAfter);
  }
  recording.samples += quiet(2);
  return recording;
}

std::vector<LanguageChange> meetingsThatChangeLanguage() {
  return {// Half a minute of German, then English: the first window is German
          // throughout, in a meeting read as English.
          LanguageChange{"german_opening_then_english",
                         {{kGerman, "de+m3", 130}, {kGermanMore, "de+m3", 130}, {kBudget, "en-us+m3", 140},
                          {kPlan, "en-gb+m1", 140}, {kTeam, "en-us+m3", 140}, {kCustomer, "en-gb+m1", 140},
                          {kOffice, "en-us+m3", 140}}},
          // Two German sentences between two 6 s quiets inside English:
          // each quiet separates the languages as a speaker's turn ends,
          // though the pass reads the recording with its quiets shortened.
          LanguageChange{"german_turn_between_6_s_quiets_inside_english",
                         {{kBudget, "en-us+m3", 140}, {kPlan, "en-gb+m1", 140, 6}, {kGermanAfter, "de+m3", 130},
                          {kGermanDecision, "de+m3", 130, 6}, {kTeam, "en-us+m3", 140},
                          {kCustomer, "en-gb+m1", 140}}}};
}

std::vector<LanguageChange> moreMeetingsThatChangeLanguage() {
  return {// English, then German from 20 s on: the change lies inside the first window.
          LanguageChange{"english_then_german_inside_a_window",
                         {{kBudget, "en-us+m3", 140}, {kPlan, "en-gb+m1", 140}, {kTeam, "en-us+m3", 140},
                          {kGerman, "de+m3", 130}, {kGermanMore, "de+m3", 130}}},
          // One German sentence inside English.
          LanguageChange{"one_german_sentence_inside_english",
                         {{kBudget, "en-us+m3", 140}, {kPlan, "en-gb+m1", 140}, {kGermanAfter, "de+m3", 130},
                          {kTeam, "en-us+m3", 140}, {kCustomer, "en-gb+m1", 140}}}};
}

std::vector<LanguageChange> meetingsInGerman() {
  return {LanguageChange{"one_voice_then_thanks_bye",
                         {{kGermanStock, "de+m3", 130}, {kGermanRelease, "de+m3", 130}, {kGermanAfter, "de+m3", 130},
                          {kGermanDecision, "de+m3", 130}, {kGermanMeetingTime, "de+m3", 130, 3},
                          {"Thanks, bye.", "en-us+f2", 140}}},
          // Two speakers taking turns, each turn after a quiet of 2 s.
          LanguageChange{"two_voices_taking_turns",
                         {{kGermanStock, "de+m3", 130, 2}, {kGermanRelease, "de+m1", 130, 2}, {kGermanAfter, "de+m3", 130, 2},
                          {kGermanDecision, "de+m1", 130, 2}, {kGermanMeetingTime, "de+m3", 130, 3},
                          {"Thanks, bye.", "en-us+f2", 140}}}};
}

std::optional<LanguageChangeRecording> languageChangeRecording(const LanguageChange& c) {
  LanguageChangeRecording recording;
  QStringList said;
  for (const LanguagePart& part : c.parts) {
    const auto spokenPart = spoken(part.text, part.voice, part.wordsPerMinute);
    if (!spokenPart) return std::nullopt;
    recording.samples += *spokenPart + quiet(part.quietAfter);
    (QString::fromLatin1(part.voice).startsWith(u"de") ? recording.german : recording.english)
        << QString::fromUtf8(part.text);
    said << QString::fromUtf8(part.text);
  }
  recording.samples += quiet(1);
  recording.said = said.join(u' ');
  return recording;
}

std::vector<SteadySound> steadySounds() {
  return {SteadySound{"then_brown_noise", [] { return std::optional(brownNoise(30 * 16000, 0.1f)); }, false},
          SteadySound{"then_mains_hum", [] { return std::optional(hum(30 * 16000, 50, 0.1f)); }, false},
          SteadySound{"then_soft_pink_noise", [] { return soxPinkNoise(0.02f); }, false},
          SteadySound{"after_brown_noise", [] { return std::optional(brownNoise(30 * 16000, 0.1f)); }, true},
          SteadySound{"after_mains_hum", [] { return std::optional(hum(30 * 16000, 50, 0.1f)); }, true},
          SteadySound{"after_soft_pink_noise", [] { return soxPinkNoise(0.02f); }, true}};
}

std::optional<SteadySoundRecording> steadySoundRecording(const SteadySound& c) {
  const auto sound = c.make();
  const auto said = spoken(kSlides, "en-us+m3", 160);
  if (!sound || !said) return std::nullopt;
  const QVector<float> sentence = withoutSilentEnds(*said);
  SteadySoundRecording recording;
  recording.samples = c.before ? *sound + sentence + quiet(1) : sentence + *sound;
  recording.said = QString::fromLatin1(kSlides);
  recording.soundSeconds = secondsOf(*sound);
  recording.speechSeconds = secondsOf(sentence);
  return recording;
}

std::vector<SentenceInAnotherLanguage> sentencesInAnotherLanguage() {
  return {SentenceInAnotherLanguage{"german_inside_english",
                                    {{kBudget, "en-us+m3", 0}, {kPlan, "en-gb+m1", 1}, {kGermanDecision, "de+m3", 1},
                                     {kTeam, "en-us+m3", 1}, {kCustomer, "en-gb+m1", 1}},
                                    kGermanDecision},
          // Half a minute of German, then English: the last German sentence
          // opens the window the English is read in.
          SentenceInAnotherLanguage{"last_german_before_english",
                                    {{kGerman, "de+m3", 0}, {kGermanMore, "de+m3", 1}, {kBudget, "en-us+m3", 1},
                                     {kPlan, "en-gb+m1", 1}, {kTeam, "en-us+m3", 1}, {kCustomer, "en-gb+m1", 1},
                                     {kOffice, "en-us+m3", 1}},
                                    kGermanLast},
          SentenceInAnotherLanguage{"german_after_6_s_inside_english",
                                    {{kBudget, "en-us+m3", 0}, {kPlan, "en-gb+m1", 1}, {kGermanDecision, "de+m3", 6},
                                     {kTeam, "en-us+m3", 1}, {kCustomer, "en-gb+m1", 1}},
                                    kGermanDecision},
          // The meeting's last words, in German after a 6 s quiet: the window
          // that reads them is mostly the English before the quiet.
          SentenceInAnotherLanguage{
              "german_after_6_s_at_the_end",
              {{kBudget, "en-us+m3", 0}, {kPlan, "en-gb+m1", 1}, {kGermanMeetingTime, "de+m3", 6}},
              kGermanMeetingTime}};
}

std::optional<SentenceRecording> sentenceRecording(const SentenceInAnotherLanguage& c) {
  SentenceRecording recording;
  QStringList said;
  for (const SpokenPart& part : c.parts) {
    const bool german = QString::fromLatin1(part.voice).startsWith(u"de");
    const auto spokenPart = spoken(part.text, part.voice, german ? 130 : 140);
    if (!spokenPart) return std::nullopt;
    recording.samples += quiet(part.quietBefore) + *spokenPart;
    if (!german) recording.english << QString::fromUtf8(part.text);
    said << QString::fromUtf8(part.text);
  }
  recording.samples += quiet(2);
  recording.said = said.join(u' ');
  return recording;
}

}  // namespace brevio::test
