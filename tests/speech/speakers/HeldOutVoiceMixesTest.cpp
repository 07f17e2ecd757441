// Imported recordings of one to four voices that the diarizer's count rule
// was never set on (other voices, sentences and prompts than its fitting
// set): each must name as many speakers as there are people, one voice never
// split in two, and each person's speech under a speaker of their own.
#include "speech/speakers/DiarizationEngine.h"

#include "speech/speakers/VoiceMixes.h"
#include "speech/whisper/SpeechTestSupport.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace brevio {
namespace {

// What a recognizer makes of the mix: one segment a turn, its words spread
// evenly over the turn's voiced span.
QVector<TranscriptionResult> transcriptOf(const test::MixRecording& recording) {
  QVector<TranscriptionResult> results;
  for (const test::MixTurn& turn : recording.turns) {
    const QStringList words = turn.words.simplified().split(QLatin1Char(' '));
    RecognizedSegment segment;
    segment.text = QLatin1Char(' ') + words.join(QLatin1Char(' '));
    segment.start = turn.start;
    segment.end = turn.end;
    const double step = (turn.end - turn.start) / double(words.size());
    for (qsizetype w = 0; w < words.size(); ++w)
      segment.words.append({QLatin1Char(' ') + words[w], turn.start + step * double(w),
                            turn.start + step * double(w + 1), 0.9f});
    TranscriptionResult result;
    result.text = segment.text;
    result.segments = {segment};
    results.append(result);
  }
  return results;
}

struct Told {
  int speakers = 0;
  // Share of all speech under the speaker that holds most of its person's
  // speech, when no two persons share that speaker; 0 when two do.
  double ownSpeakerShare = 0;
};

Told attributeImport(const test::VoiceMix& mix, const test::MixRecording& recording) {
  DiarizationEngine engine;
  auto out = test::launch(engine.attribute(transcriptOf(recording), recording.samples, {}, std::nullopt, true));
  while (!out->done) test::pumpUntil([&] { return out->done; }, 60000);
  if (out->failed()) {
    ADD_FAILURE() << mix.what << ": " << out->errorText().toStdString();
    return {};
  }
  QHash<int, QHash<QString, double>> timeOf;  // person → speaker → seconds
  double total = 0;
  for (const test::MixTurn& turn : recording.turns) {
    const int person = mix.voices[turn.voice].person;
    total += turn.end - turn.start;
    for (const AttributedLine& line : out->value->lines)
      timeOf[person][line.speaker] += std::max(0.0, std::min(line.end, turn.end) - std::max(line.start, turn.start));
  }
  QSet<QString> speakers;
  for (const AttributedLine& line : out->value->lines) speakers.insert(line.speaker);
  Told told{int(speakers.size()), 0};
  QSet<QString> owners;
  double owned = 0;
  for (auto person = timeOf.cbegin(); person != timeOf.cend(); ++person) {
    QString owner;
    double most = 0;
    for (auto it = person->cbegin(); it != person->cend(); ++it)
      if (it.value() > most) std::tie(owner, most) = std::make_pair(it.key(), it.value());
    if (owners.contains(owner)) return told;
    owners.insert(owner);
    owned += most;
  }
  told.ownSpeakerShare = total > 0 ? owned / total : 0;
  return told;
}

class HeldOutVoiceMixes : public ::testing::TestWithParam<int> {};

TEST_P(HeldOutVoiceMixes, TheImportNamesItsPeopleAndKeepsEachVoiceWhole) {
  const std::string missing = test::missingPrograms({{"espeak-ng", "espeak-ng"}, {"ffmpeg", "ffmpeg"}});
  ASSERT_TRUE(missing.empty()) << missing;
  const test::VoiceMix& mix = test::heldOutMixes()[GetParam()];
  const std::optional<test::MixRecording> recording = test::recordMix(mix);
  ASSERT_TRUE(recording) << mix.what << ": install asterisk-core-sounds-en-g722 and asterisk-core-sounds-en";
  const Told told = attributeImport(mix, *recording);
  std::printf("%s: %d of %d speakers, %.0f %% of the speech under its own\n", mix.what, told.speakers,
              mix.speakers(), told.ownSpeakerShare * 100);
  EXPECT_EQ(told.speakers, mix.speakers()) << mix.what;
  EXPECT_GE(told.ownSpeakerShare, 0.85) << mix.what;
}

std::string mixName(const ::testing::TestParamInfo<int>& info) {
  std::string name;
  bool upper = true;
  for (const char c : std::string(test::heldOutMixes()[info.param].what)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      upper = true;
      continue;
    }
    name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Mixes, HeldOutVoiceMixes, ::testing::Range(0, int(test::heldOutMixes().size())), mixName);

}  // namespace
}  // namespace brevio
