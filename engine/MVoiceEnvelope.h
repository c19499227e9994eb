#pragma once

class MZone;

// A voice's amplitude envelope: attack toward 1, decay toward the sustain level, release
// toward 0, one step per output frame. The voice keeps the level and its stage; this holds
// the zone's coefficients, read once per run, and the step both render paths share.
class MVoiceEnvelope
{
public:
    // The fixed release coefficient of stolen and fast-released voices: about 44 frames from
    // full level to 0 at any sample rate.
    static constexpr float kFastReleaseCoef = 0.02242f;
    // Targets 1 / 0.63 and 1 - 1 / 0.63: the attack reaches 1 and the release 0 after about
    // the time their coefficients were made for.
    static constexpr float kAttackTarget = 1.5873016f;
    static constexpr float kReleaseTarget = -0.5873016f;

    // Audio thread: the zone's coefficients as they stand (each field read once, atomically).
    explicit MVoiceEnvelope (MZone& zone) noexcept;

    // One step of `level`. Returns true when a released voice has faded out (level at or
    // below 0; NaN too, so a broken level can never hold a voice). `fast`: the fixed fast
    // release replaces the zone's.
    bool step (float& level, bool released, bool& inAttack, bool fast) const noexcept
    {
        if (released)
        {
            if (release == 0.0f)
                level = 0.0f;
            level += (kReleaseTarget - level) * (fast ? kFastReleaseCoef : release);
            return !(level > 0.0f);
        }
        if (inAttack)
        {
            level += (kAttackTarget - level) * attack;
            if (level > 1.0f)
            {
                level = 1.0f;
                inAttack = false;
            }
        }
        else if (decay != 0.0f)
        {
            level += (sustain - level) * decay;
        }
        return false;
    }

private:
    float attack, decay, release, sustain;
};
