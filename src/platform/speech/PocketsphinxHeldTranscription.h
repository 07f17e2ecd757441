#pragma once

#include "platform/speech/PocketsphinxDecoder.h"

namespace brevio::pocketsphinx {

// A recording decoded while it is made. pocketsphinx decodes an utterance
// fed piece by piece worse than one it hears whole (it can only normalise
// what it has heard), and a decoder once fed live stays that way, so the
// final text cannot come from a live utterance. Instead each speech stretch
// is decoded whole as soon as the recording holds its end, one at a time on
// a decoder of `wholeDecoders`; the final pass (on `finalDecoders`) then
// decodes only the stretches whose samples differ from what was decoded.
// The stretch still being spoken is followed by a live utterance on a
// decoder of `liveDecoders`, for the text so far.
std::shared_ptr<HeldTranscription> startHeldTranscription(std::shared_ptr<DecoderPool> wholeDecoders,
                                                          std::shared_ptr<DecoderPool> liveDecoders,
                                                          std::shared_ptr<DecoderPool> finalDecoders,
                                                          std::shared_ptr<std::atomic<double>> progress);

}  // namespace brevio::pocketsphinx
