#include "MEffectsBlock.h"

#include <cmath>

void MEffectsBlock::update (MInstrumentSettings&)
{
}

void MEffectsBlock::setSampleRate (double rate)
{
    if (std::isfinite (rate) && rate >= 8000.0 && rate <= 768000.0)
        sampleRate = rate;
}

void MEffectsBlock::setTempo (float bpm, int32_t beats)
{
    tempo = bpm;
    beatsPerBar = beats;
}

void MEffectsBlock::process (float&, float&) noexcept
{
}
