#include "listen/SoundPrint.h"

#include "support/SynthSearch.h"
#include "support/TestSynth.h"

#include <gtest/gtest.h>

using namespace tessivar;
using namespace tessivar::testing;
