#pragma once
// The two characters of a conversation: the player (or the first speaker)
// and the one spoken to. Either may be gone.
#include "foundation/safe_ptr.h"

namespace TULM::Modules {

class Sentient;

struct SentientPair {
  SafePtr<Sentient> pSentient1;
  SafePtr<Sentient> pSentient2;
};

}  // namespace TULM::Modules
