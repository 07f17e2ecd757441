#pragma once

// Recordings of one, two, three and four voices taking turns in one track,
// as an imported file holds them: espeak-ng voices of several accents, sexes,
// pitches and speeds, and a woman's recorded telephone prompts (Debian's
// asterisk-core-sounds-en-g722). Two sets that share no synthetic voice, no
// sentence and no prompt (the recorded woman, the one real voice at hand, is
// in both with other prompts): the one the diarizer's count rule was set on,
// and one held out to show the rule holds for what it never saw.
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/SpokenAudio.h"

#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace brevio::test {

struct MixVoice {
  const char* variant = nullptr;  // espeak-ng voice; none: the recorded woman
  int pitch = 50;
  int wordsPerMinute = 150;
  float level = 0.6f;
  int person = 0;  // voices of one person (one voice at two speeds) share it
  bool telephone = false;  // heard through a telephone line
};

struct VoiceMix {
  const char* what;
  QList<MixVoice> voices;
  int sentenceSet = 0;  // index into the sentence and prompt sets
  // Turns taken in all; none given: eight for one voice and two more for
  // each voice more, enough for each to be heard a few times.
  int turns = 0;
  int turnCount() const { return turns > 0 ? turns : 6 + 2 * int(voices.size()); }
  // How many people speak: the distinct persons among the voices.
  int speakers() const {
    QList<int> persons;
    for (const MixVoice& v : voices)
      if (!persons.contains(v.person)) persons.append(v.person);
    return int(persons.size());
  }
};

struct MixTurn {
  int voice = 0;
  double start = 0;  // voiced span, seconds
  double end = 0;
  QString words;
};

struct MixRecording {
  QVector<float> samples;  // 16 kHz mono
  QList<MixTurn> turns;
};

// Lines said in the synthetic turns; sets 0 and 1 are the fitting set's,
// 2 and 3 the held-out set's.
inline const QList<QStringList>& mixSentences() {
  static const QList<QStringList> sets = {
      {QStringLiteral("Good morning, thanks for making the time to talk about the launch today."),
       QStringLiteral("I brought the figures from the last two weeks of testing."),
       QStringLiteral("The supplier says the new parts arrive at the end of the month."),
       QStringLiteral("Then we should move the announcement until the parts are here."),
       QStringLiteral("We can use the extra time to finish the translations."),
       QStringLiteral("Support also asked for a week to prepare the help pages."),
       QStringLiteral("Let us write that down and send the new plan to everyone tonight."),
       QStringLiteral("I will draft the message and share it after lunch."),
       QStringLiteral("How many customers asked for the larger model last quarter?"),
       QStringLiteral("About two hundred, most of them from schools and small offices."),
       QStringLiteral("That is more than we planned for, so the price may have to change."),
       QStringLiteral("Marketing wants a short video before the fair in April."),
       QStringLiteral("The video could show the setup in under a minute."),
       QStringLiteral("Who is going to record the voice over for it?"),
       QStringLiteral("I can ask the studio we used last year."),
       QStringLiteral("Please keep the budget under what we spent on the last one.")},
      {QStringLiteral("The train was late again this morning, so I missed the first half hour."),
       QStringLiteral("Did anyone take notes on what the board decided about the office?"),
       QStringLiteral("They want everyone back three days a week from September."),
       QStringLiteral("That will be hard for the people who moved out of the city."),
       QStringLiteral("We could ask for an exception for the support team."),
       QStringLiteral("The kitchen on the second floor is finally open again."),
       QStringLiteral("I heard the new coffee machine is much better than the old one."),
       QStringLiteral("Our visitors from Lisbon arrive on Tuesday afternoon."),
       QStringLiteral("Someone should book a table for dinner on Wednesday."),
       QStringLiteral("The hotel near the river has rooms for the whole group."),
       QStringLiteral("Remember that the building closes early on Friday."),
       QStringLiteral("The parking garage will be cleaned over the weekend."),
       QStringLiteral("I still have not received the new badge for the side door."),
       QStringLiteral("Security said the badges are printed every Monday."),
       QStringLiteral("Let us meet in the large room next time, this one is too small."),
       QStringLiteral("Fine, I will send a new invitation for next week.")},
      {QStringLiteral("The harvest came in two weeks early because of the dry summer."),
       QStringLiteral("Most of the apples went to the cider press in the village."),
       QStringLiteral("We lost a few rows of pears to the storm in July."),
       QStringLiteral("The insurance covers the damage, but the paperwork takes months."),
       QStringLiteral("Next year we want to plant cherries on the south slope."),
       QStringLiteral("Cherries need a lot of water in the spring, though."),
       QStringLiteral("The old well behind the barn still gives enough for that."),
       QStringLiteral("My grandfather dug that well when he bought the farm."),
       QStringLiteral("Have you thought about selling at the market in town?"),
       QStringLiteral("The stalls there cost forty euros for a Saturday."),
       QStringLiteral("People pay more for fruit they can taste before they buy it."),
       QStringLiteral("We would need a van with a cool box for the summer months."),
       QStringLiteral("My cousin is selling his van, it is old but it runs well."),
       QStringLiteral("Ask him if he would take payment in two parts."),
       QStringLiteral("The bees are doing better since we stopped spraying."),
       QStringLiteral("Honey could be another thing to sell at the stall.")},
      {QStringLiteral("The museum reopens in May after almost three years of work."),
       QStringLiteral("They moved the dinosaur skeleton into the new hall by the entrance."),
       QStringLiteral("Children can now touch a real meteorite in the space room."),
       QStringLiteral("The roof of the main hall lets in daylight from above."),
       QStringLiteral("Tickets for the first weekend sold out within an hour."),
       QStringLiteral("Members of the friends society get in a day before everyone else."),
       QStringLiteral("Our school wants to bring four classes in the first week of June."),
       QStringLiteral("Groups have to book at least a month ahead."),
       QStringLiteral("The guide who knows the fossils best only works on Thursdays."),
       QStringLiteral("Then we will come on a Thursday and bring packed lunches."),
       QStringLiteral("The cafe on the top floor has a view over the whole harbour."),
       QStringLiteral("Is there a place where the children can leave their coats?"),
       QStringLiteral("There are lockers in the basement next to the cloakroom."),
       QStringLiteral("We also need a room where the teachers can meet at noon."),
       QStringLiteral("The education office lends its seminar room for free."),
       QStringLiteral("I will write to them today and ask about the dates.")},
  };
  return sets;
}

// The recorded woman's prompts of each set, about two to eight seconds each.
inline const QList<QStringList>& mixPrompts() {
  static const QList<QStringList> sets = {
      {QStringLiteral("tt-allbusy"), QStringLiteral("vm-newuser"), QStringLiteral("ss-noservice"),
       QStringLiteral("vm-intro"), QStringLiteral("agent-alreadyon"), QStringLiteral("demo-thanks"),
       QStringLiteral("vm-mailboxfull"), QStringLiteral("invalid")},
      {QStringLiteral("dir-instr"), QStringLiteral("vm-rec-temp"), QStringLiteral("queue-youarenext"),
       QStringLiteral("pbx-invalidpark"), QStringLiteral("vm-forward"), QStringLiteral("auth-incorrect"),
       QStringLiteral("vm-nobox"), QStringLiteral("priv-introsaved")},
      {QStringLiteral("vm-opts"), QStringLiteral("vm-review"), QStringLiteral("demo-enterkeywords"),
       QStringLiteral("confbridge-pin"), QStringLiteral("vm-saveoper"), QStringLiteral("vm-rec-name"),
       QStringLiteral("agent-incorrect"), QStringLiteral("unidentified-no-callback")},
      {QStringLiteral("queue-periodic-announce"), QStringLiteral("vm-record-prepend"),
       QStringLiteral("vm-tempgreeting2"), QStringLiteral("dir-usingkeypad"), QStringLiteral("vm-forwardoptions"),
       QStringLiteral("vm-rec-unv"), QStringLiteral("vm-mismatch"), QStringLiteral("privacy-unident")},
  };
  return sets;
}

// Speech as a telephone line carries it: 300 to 3400 Hz, 8 kHz μ-law, and
// back to 16 kHz as an import decodes it; empty on failure.
inline QVector<float> throughTelephone(const QVector<float>& samples) {
  const auto pipe = [](const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitCode() != 0) return QByteArray();
    return process.readAllStandardOutput();
  };
  const QByteArray raw(reinterpret_cast<const char*>(samples.constData()), samples.size() * qsizetype(sizeof(float)));
  const QByteArray line = pipe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("f32le"),
                                QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"),
                                QStringLiteral("-i"), QStringLiteral("-"), QStringLiteral("-af"),
                                QStringLiteral("highpass=f=300:poles=2,highpass=f=300:poles=2,lowpass=f=3400:poles=2,"
                                               "lowpass=f=3400:poles=2"),
                                QStringLiteral("-ar"), QStringLiteral("8000"), QStringLiteral("-f"), QStringLiteral("mulaw"),
                                QStringLiteral("-")},
                               raw);
  if (line.isEmpty()) return {};
  const QByteArray back = pipe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("mulaw"),
                                QStringLiteral("-ar"), QStringLiteral("8000"), QStringLiteral("-ac"), QStringLiteral("1"),
                                QStringLiteral("-i"), QStringLiteral("-"), QStringLiteral("-ar"), QStringLiteral("16000"),
                                QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")},
                               line);
  QVector<float> out(back.size() / qsizetype(sizeof(float)));
  std::memcpy(out.data(), back.constData(), std::size_t(out.size()) * sizeof(float));
  return out;
}

// A voice's speech: espeak-ng's reading of the text, or the named prompt, at
// the voice's level, without the silence at either end; empty on failure.
inline QVector<float> mixSpeech(const MixVoice& voice, const QString& textOrPrompt) {
  QVector<float> samples;
  if (!voice.variant) {
    const std::vector<float> recorded = recordedPrompt(textOrPrompt);
    samples = QVector<float>(recorded.begin(), recorded.end());
  } else {
    QProcess process;
    process.start(QStringLiteral("espeak-ng"),
                  {QStringLiteral("-v"), QString::fromLatin1(voice.variant), QStringLiteral("-p"),
                   QString::number(voice.pitch), QStringLiteral("-s"), QString::number(voice.wordsPerMinute),
                   QStringLiteral("--stdout"), textOrPrompt});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) return {};
    const auto decoded = decodeWav(process.readAllStandardOutput());
    if (!decoded) return {};
    samples = resampleTo16k(decoded->first, decoded->second);
  }
  if (voice.telephone && !samples.isEmpty()) samples = throughTelephone(samples);
  if (samples.isEmpty()) return {};
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  if (peak <= 0) return {};
  qsizetype first = 0, last = samples.size();
  while (first < last && std::abs(samples[first]) < 0.02f * peak) ++first;
  while (last > first && std::abs(samples[last - 1]) < 0.02f * peak) --last;
  QVector<float> out(samples.begin() + first, samples.begin() + last);
  for (float& s : out) s *= voice.level / peak;
  return out;
}

// The voice of each turn of a mix of `voices`: every voice once a round, the
// order of a round shuffled by a fixed rule, never one voice twice in a row.
inline QList<int> mixSpeakingOrder(int voices, int turns) {
  QList<int> order;
  unsigned state = 2463534242u + unsigned(voices) * 17u;
  while (order.size() < turns) {
    QList<int> round;
    for (int v = 0; v < voices; ++v) round.append(v);
    for (int i = voices - 1; i > 0; --i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      std::swap(round[i], round[int(state % unsigned(i + 1))]);
    }
    if (!order.isEmpty() && voices > 1 && round.first() == order.last()) std::swap(round[0], round[voices - 1]);
    order.append(round);
  }
  order.resize(turns);
  return order;
}

// The mix: its voices take turns of one to three sentences (or one or two
// prompts), with pauses of 0.4 to 0.9 s between turns and 0.25 s between a
// turn's sentences. Empty when a voice could not be spoken.
inline std::optional<MixRecording> recordMix(const VoiceMix& mix) {
  constexpr int kRate = 16000;
  const QStringList& sentences = mixSentences()[mix.sentenceSet];
  const QStringList& prompts = mixPrompts()[mix.sentenceSet];
  const QList<int> order = mixSpeakingOrder(int(mix.voices.size()), mix.turnCount());
  static constexpr int kSentencesInTurn[] = {1, 2, 1, 3, 2, 1, 1, 2};
  static constexpr double kPauses[] = {0.6, 0.4, 0.9, 0.5, 0.7, 0.45, 0.8};
  MixRecording recording;
  recording.samples.resize(kRate / 2);
  qsizetype nextSentence = 0, nextPrompt = 0;
  for (int k = 0; k < int(order.size()); ++k) {
    const MixVoice& voice = mix.voices[order[k]];
    const int parts = voice.variant ? kSentencesInTurn[k % 8] : 1 + (k % 3 == 2);
    MixTurn turn{order[k], double(recording.samples.size()) / kRate, 0, {}};
    for (int p = 0; p < parts; ++p) {
      const QString said = voice.variant ? sentences[nextSentence++ % sentences.size()]
                                         : prompts[nextPrompt++ % prompts.size()];
      const QVector<float> speech = mixSpeech(voice, said);
      if (speech.isEmpty()) return std::nullopt;
      if (p > 0) recording.samples.resize(recording.samples.size() + kRate / 4);
      recording.samples.append(speech);
      const QString words = voice.variant ? said : promptWords(said);
      turn.words += (turn.words.isEmpty() ? QString() : QStringLiteral(" ")) + words;
    }
    turn.end = double(recording.samples.size()) / kRate;
    recording.turns.append(turn);
    recording.samples.resize(recording.samples.size() + qsizetype(kPauses[k % 7] * kRate));
  }
  recording.samples.resize(recording.samples.size() + kRate / 2);
  return recording;
}

// The mix as a 16-bit 16 kHz mono WAV file, as a user's recording would be.
inline bool writeMixWav(const MixRecording& recording, const QString& path) {
  QByteArray wav;
  const auto put32 = [&wav](quint32 v) {
    for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff));
  };
  const auto put16 = [&wav](quint16 v) {
    wav.append(char(v & 0xff));
    wav.append(char(v >> 8));
  };
  const auto bytes = quint32(recording.samples.size() * 2);
  wav.append("RIFF");
  put32(36 + bytes);
  wav.append("WAVEfmt ");
  put32(16);
  put16(1);
  put16(1);
  put32(16000);
  put32(32000);
  put16(2);
  put16(16);
  wav.append("data");
  put32(bytes);
  for (float s : recording.samples) put16(quint16(qint16(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

}  // namespace brevio::test

namespace brevio::test {

// The set the count rule was set on: sentence and prompt sets 0 and 1.
inline const QList<VoiceMix>& fittingMixes() {
  static const MixVoice usMan{"en-us+m3"}, usWoman{"en-us+f4", 50, 150, 0.6f, 1}, rpWoman{"en-gb-x-rp+f2", 50, 150, 0.6f, 2},
      britMan{"en+m1", 55, 150, 0.6f, 3}, usWoman2{"en-us+f3", 50, 160, 0.6f, 4},
      scotMan{"en-gb-scotland+m2", 50, 145, 0.6f, 5}, caribWoman{"en-029+f1", 50, 150, 0.6f, 6},
      recorded{nullptr, 0, 0, 0.6f, 7}, usManSlow{"en-us+m3", 50, 130, 0.6f, 0}, usManFast{"en-us+m3", 50, 175, 0.6f, 0},
      rpSlow{"en-gb-x-rp+f2", 50, 130, 0.6f, 2}, rpFast{"en-gb-x-rp+f2", 50, 180, 0.6f, 2},
      usManHigh{"en-us+m3", 80, 150, 0.6f, 8};
  static const QList<VoiceMix> mixes = {
      {"a US man alone", {usMan}, 0},
      {"a US man, slow and fast", {usManSlow, usManFast}, 1},
      {"a British woman, slow and fast", {rpSlow, rpFast}, 0},
      {"the recorded woman alone", {recorded}, 0},
      {"a Scottish man alone", {scotMan}, 1},
      {"a US man and a US woman", {usMan, usWoman}, 0},
      {"a British man and a British woman", {britMan, rpWoman}, 1},
      {"a US man and a Scottish man", {usMan, scotMan}, 0},
      {"two women of different accents", {usWoman2, caribWoman}, 1},
      {"the recorded woman and a US man", {recorded, usMan}, 1},
      {"the recorded woman and a US woman", {recorded, usWoman2}, 0},
      {"one US man at two pitches", {usMan, usManHigh}, 1},
      {"a US man, the recorded woman, a British man", {usMan, recorded, britMan}, 0},
      {"a US woman, a Scottish man, a Caribbean woman", {usWoman, scotMan, caribWoman}, 1},
      {"three men", {usMan, britMan, scotMan}, 0},
      {"three women", {rpWoman, usWoman2, caribWoman}, 1},
      {"the recorded woman and two US voices", {recorded, usMan, usWoman}, 1},
      {"four voices with the recorded woman", {usMan, usWoman, recorded, scotMan}, 0},
      {"four synthetic voices", {britMan, rpWoman, usWoman2, scotMan}, 1},
      {"a US man and a US woman for a long while", {usMan, usWoman}, 1, 44},
      {"a US man and a Scottish man for a long while", {usMan, scotMan}, 0, 40},
      {"three voices for a long while", {usWoman, britMan, recorded}, 1, 40},
  };
  return mixes;
}

// Held out: other voices (no espeak-ng variant of the fitting set), sentence
// and prompt sets 2 and 3.
inline const QList<VoiceMix>& heldOutMixes() {
  static const MixVoice britPlain{"en-gb"}, usPlain{"en-us", 50, 150, 0.6f, 1}, recorded{nullptr, 0, 0, 0.6f, 2},
      usMan1{"en-us+m8", 50, 155, 0.6f, 3}, usMan5{"en-us+m5", 45, 150, 0.6f, 4}, enMan4{"en+m4", 50, 160, 0.6f, 5},
      nycMan{"en-us-nyc+robert", 50, 150, 0.6f, 6}, clanWoman{"en-gb-x-gbclan+f5", 50, 150, 0.6f, 7},
      rpMan{"en-gb-x-rp+m6", 50, 140, 0.6f, 8}, enWoman{"en+steph", 50, 150, 0.6f, 9},
      caribMan{"en-029+m7", 50, 150, 0.6f, 10}, midWoman{"en-gb-x-gbcwmd+aunty", 50, 150, 0.6f, 11},
      britSlow{"en-gb", 50, 130, 0.6f, 0}, britFast{"en-gb", 50, 175, 0.6f, 0},
      nycSlow{"en-us-nyc+robert", 50, 130, 0.6f, 6}, nycFast{"en-us-nyc+robert", 50, 175, 0.6f, 6},
      enWomanQuiet{"en+steph", 50, 150, 0.3f, 9}, rpWoman{"en-gb-x-rp+Alicia", 50, 150, 0.6f, 12},
      britWoman{"en+f2", 50, 150, 0.6f, 13}, recordedOnALine{nullptr, 0, 0, 0.6f, 2, true},
      britWomanLow{"en+f2", 20, 150, 0.6f, 14}, usPlainHigh{"en-us", 85, 150, 0.6f, 15};
  static const QList<VoiceMix> mixes = {
      {"the plain British voice alone", {britPlain}, 2},
      {"the plain British voice, slow and fast", {britSlow, britFast}, 3},
      {"a New York man, slow and fast", {nycSlow, nycFast}, 2},
      {"the recorded woman alone", {recorded}, 3},
      {"a Lancaster woman alone", {clanWoman}, 2},
      {"one woman, loud and quiet", {enWoman, enWomanQuiet}, 3},
      {"a US man and a Lancaster woman", {usMan1, clanWoman}, 3},
      {"two US men", {usMan1, usMan5}, 2},
      {"the recorded woman and a New York man", {recorded, nycMan}, 3},
      {"the recorded woman and a British woman", {recorded, enWoman}, 2},
      {"a British woman, the recorded woman, the plain US voice", {rpWoman, recorded, usPlain}, 2},
      {"the plain British voice, the recorded woman, a US man", {britPlain, recorded, usMan1}, 3},
      {"a British woman, the recorded woman on a telephone line, the plain US voice",
       {britWoman, recordedOnALine, usPlain}, 2},
      {"a low British woman, the recorded woman on a telephone line, a high US man",
       {britWomanLow, recordedOnALine, usPlainHigh}, 3},
      {"three men of three accents", {rpMan, caribMan, nycMan}, 3},
      {"two women and a man", {midWoman, enWoman, enMan4}, 2},
      {"the recorded woman, a Caribbean man, a Midlands woman", {recorded, caribMan, midWoman}, 3},
      {"four voices with the recorded woman", {usMan5, recorded, clanWoman, rpMan}, 2},
      {"four synthetic voices", {enMan4, midWoman, usMan1, enWoman}, 3},
      {"two men for a long while", {rpMan, usMan5}, 2, 44},
      {"two US men for a long while", {usMan1, usMan5}, 3, 40},
  };
  return mixes;
}

// espeak-ng's plain British and plain US voices: one voice (the same formants
// and pitch) in two accents. Voice statistics do not tell them apart: a
// minute of either varies as much from sentence to sentence as the two
// differ, and the recorded woman varies more. Kept to measure, not to pass.
// espeak-ng 1.51 ignores a variant after "en-gb": "en-gb+f2" reads exactly as
// the plain British man, so a mix asked for as a British woman, a US man and
// the recorded woman holds this one voice twice ("en+f2" gives the woman).
inline const QList<VoiceMix>& oneVoiceTwoAccentsMixes() {
  static const MixVoice britPlain{"en-gb"}, usPlain{"en-us", 50, 150, 0.6f, 1}, recorded{nullptr, 0, 0, 0.6f, 2};
  static const QList<VoiceMix> mixes = {
      {"the plain British and the plain US voice", {britPlain, usPlain}, 2},
      {"the plain British voice, the recorded woman, the plain US voice", {britPlain, recorded, usPlain}, 2},
      {"the plain British voice, the recorded woman, the plain US voice again", {britPlain, recorded, usPlain}, 3},
      {"en-gb+f2 as asked for, the recorded woman on a telephone line, the plain US voice",
       {MixVoice{"en-gb+f2"}, MixVoice{nullptr, 0, 0, 0.6f, 2, true}, usPlain}, 2},
  };
  return mixes;
}

}  // namespace brevio::test
