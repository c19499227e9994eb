/*
 * Fills the envelope's four fields from the zone, one field load each.
 */
#include "MVoiceEnvelope.h"

#include "FieldAccess.h"
#include "MZone.h"

MVoiceEnvelope::MVoiceEnvelope (MZone& zone) noexcept
    : attack (loadField (zone.attackCoef)), decay (loadField (zone.decayCoef)),
      release (loadField (zone.releaseCoef)), sustain (loadField (zone.sustainGain))
{
}
