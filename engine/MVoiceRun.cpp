// MVoice: rendering (the run loop, a single frame as a run of one) and reading the zone's
// memory.

#include "MVoice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FieldAccess.h"
#include "MInstrument.h"
#include "MVoiceEnvelope.h"
#include "MVoiceKernels.h"
#include "MZone.h"

namespace
{
// Moves a gain 0.01 per frame toward its target, taking it once within 0.01.
void smoothGain (double& gain, double target) noexcept
{
    if (std::abs (gain - target) < 0.01)
        gain = target;
    else
        gain += gain < target ? 0.01 : -0.01;
}

struct GainTargets
{
    double left, right;
};

bool pitchMayMove (MInstrument& engine) noexcept
{
    return engine.pitchMoving || loadField (engine.settings.lfoDepth) > 0.0f;
}

// updatePitch's rates for n frames without a glide (the same product in the same order), and
// their whole parts.
void fillSteps (const float* pitchRatio, const float* lfo, float base, float glideRatio, int32_t n,
                double* steps, double* floors) noexcept
{
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128 vbase = _mm_set1_ps (base), vglide = _mm_set1_ps (glideRatio);
    const __m128d maxRate = _mm_set1_pd (MVoice::kMaxRate);
    for (; k + 4 <= n; k += 4)
    {
        const __m128 product = _mm_mul_ps (
            _mm_mul_ps (_mm_mul_ps (vbase, _mm_loadu_ps (pitchRatio + k)), vglide), _mm_loadu_ps (lfo + k));
        // NaN fails the comparison and becomes 0.
        const __m128 positive = _mm_cmpgt_ps (product, _mm_setzero_ps());
        const __m128 kept = _mm_and_ps (product, positive);
        const __m128d low = _mm_min_pd (_mm_cvtps_pd (kept), maxRate);
        const __m128d high = _mm_min_pd (_mm_cvtps_pd (_mm_movehl_ps (kept, kept)), maxRate);
        _mm_storeu_pd (steps + k, low);
        _mm_storeu_pd (steps + k + 2, high);
        // Within 0 .. 256: a 32-bit truncation is exact.
        _mm_storeu_pd (floors + k, _mm_cvtepi32_pd (_mm_cvttpd_epi32 (low)));
        _mm_storeu_pd (floors + k + 2, _mm_cvtepi32_pd (_mm_cvttpd_epi32 (high)));
    }
#endif
    for (; k < n; ++k)
    {
        const float product = base * pitchRatio[k] * glideRatio * lfo[k];
        steps[k] = product > 0.0f ? std::min (double (product), MVoice::kMaxRate) : 0.0;
        floors[k] = std::trunc (steps[k]);
    }
}

void advanceGlide (float& ratio, float target, float step) noexcept
{
    if (std::abs (step) > std::abs (target - ratio))
        ratio = target;
    else
        ratio += step;
}
} // namespace

//==============================================================================
// Rendering

bool MVoice::render (float& left, float& right) noexcept
{
    if (!playing)
        return false;
    // A run of one frame, the engine's pitch as it stands.
    MInstrument& engine = *zone->instrument;
    const float pitchRatio = engine.pitchRatio;
    const float lfo = lfoPitchFactor (engine);
    const MVoiceRunInputs inputs{&pitchRatio, &lfo, !pitchMayMove (engine)};
    float l = 0.0f, r = 0.0f;
    if (renderRun (&l, &r, 1, inputs) == 0)
        return false;
    left = l;
    right = r;
    return true;
}

int32_t MVoice::renderRun (float* left, float* right, int32_t frames, const MVoiceRunInputs& inputs) noexcept
{
    int32_t done = 0;
    while (done < frames && playing)
    {
        MVoiceRunInputs rest = inputs;
        if (done > 0)
        {
            rest.pitchRatio += done;
            rest.lfoFactor += done;
        }
        const MVoiceFrameSource source = frameSource();

        // One loop per kernel, sample kind and channel count; it returns at a hand-over, which
        // may change all three.
        using Run = int32_t (MVoice::*) (const MVoiceFrameSource&, float*, float*, int32_t,
                                         const MVoiceRunInputs&) noexcept;
        static constexpr Run kRuns[4][2][2] = {
#define ORBELLINE_RUNS(K)                                                                                    \
    {                                                                                                        \
        {&MVoice::runLoop<K, float, 2>, &MVoice::runLoop<K, float, 1>},                                      \
        {                                                                                                    \
            &MVoice::runLoop<K, int16_t, 2>, &MVoice::runLoop<K, int16_t, 1>                                 \
        }                                                                                                    \
    }
            ORBELLINE_RUNS (MVoiceKernels::Linear), ORBELLINE_RUNS (MVoiceKernels::Cubic),
            ORBELLINE_RUNS (MVoiceKernels::Optimal), ORBELLINE_RUNS (MVoiceKernels::Silent)
#undef ORBELLINE_RUNS
        };
        const int32_t kernel = quality >= 0 && quality <= 2 ? quality : 3;
        const Run run = kRuns[kernel][source.int16 ? 1 : 0][mono ? 1 : 0];
        done += (this->*run) (source, left + done, right + done, frames - done, rest);
        if (!playing)
            return done;
    }
    return done;
}

// Two passes over the run's frames: the position, pitch, envelope and gains step frame by
// frame (each frame depends on the one before), and the frames whose neighbours lie one after
// another in memory are gathered into batches that the kernels render together. The rest
// (edges of a segment, loop or sample) are read and rendered one by one on the spot.
template <typename Kernel, typename Sample, int Channels>
int32_t MVoice::runLoop (const MVoiceFrameSource& firstSource, float* outLeft, float* outRight,
                         int32_t frames, const MVoiceRunInputs& inputs) noexcept
{
    MZone& z = *zone;
    constexpr bool sixteen = std::is_same_v<Sample, int16_t>;

    // Everything that cannot change within the run, read once.
    const MVoiceEnvelope envelopeSteps (z);
    const float volume = loadField (z.volumeGain);
    const GainTargets targets{finiteOrZero (volume * loadField (z.panGainLeft) * velocityGain),
                              finiteOrZero (volume * loadField (z.panGainRight) * velocityGain)};
    const bool pitchEachFrame =
        !inputs.pitchSteady || lfoFactor != 1.0f || (glideTime > 0.0f && glideRatio != glideTarget);
    const bool glide = glideTime > 0.0f;
    const bool fastFade = pending || fastReleasing;
    // Gains at their targets stay there: the smoothing would change nothing.
    bool gainsMoving = gainLeft != targets.left || gainRight != targets.right;

    // Local copies of the hot state, never addressed (so they stay in registers), brought back
    // into the voice (settle) before anything that reads it.
    double frac = fraction;
#if defined(__SSE2__)
    __m128d fracVector = _mm_set_sd (frac); // frac, the value the steps below work on
#endif
    double step = rate;
    float lastLfo = lfoFactor;
    double floorStep = std::trunc (step);
    // Without a glide the rates of the frames ahead are worked out together.
    constexpr int32_t kStepChunk = 64;
    double steps[kStepChunk], floorSteps[kStepChunk];
    int32_t stepsBegin = 0, stepsEnd = 0;
    float level = envelope;
    double gl = gainLeft, gr = gainRight;
    int64_t position = framePosition;
    bool attacking = inAttack;
    bool hasAdvanced = advanced;
    const bool isReleased = released; // release() comes between runs
    // Frames advanced since the last settle, within the current source (no wrap, no crossing).
    int64_t moved = 0;
    const auto pitchBase = float (baseRate);

    const Sample* data = nullptr;
    int64_t cursor = 0, plainLow = 0, plainHigh = 0, advanceLimit = 0;
    const auto supply = [&] (const MVoiceFrameSource& source) noexcept
    {
        data = source.int16 == sixteen ? static_cast<const Sample*> (source.frames) : nullptr;
        plainLow = data != nullptr ? source.plainLow : 0;
        plainHigh = data != nullptr ? source.plainHigh : 0;
        advanceLimit = source.advanceLimit;
        cursor = source.cursor;
    };
    supply (firstSource);

    // Positions at which the loop wraps or the zone ends.
    const int64_t boundary = looping ? std::min (loopEndFrame, endFrame) : endFrame;

    MVoiceKernels::Batch batch;
    // Batched frames are rendered before the voice moves its source: a stream buffer left
    // behind is handed to the loader at once.
    const auto settle = [this, &batch, outLeft, outRight] (double f, double r, float lfo, float e,
                                                           bool attack, double l, double g,
                                                           int64_t frames) noexcept
    {
        MVoiceKernels::render (quality, sixteen, Channels == 1, batch, outLeft, outRight);
        fraction = f;
        rate = r;
        lfoFactor = lfo;
        envelope = e;
        inAttack = attack;
        gainLeft = l;
        gainRight = g;
        advanceFrames (frames);
    };
#define ORBELLINE_SETTLE()                                                                                   \
    settle (frac, step, lastLfo, level, attacking, gl, gr, moved);                                           \
    moved = 0

    int32_t i = 0;
    for (; i < frames; ++i)
    {
        const Sample* neighbours = nullptr;
        float x[8];
        if (cursor >= plainLow && cursor < plainHigh) [[likely]]
        {
            neighbours = data + (cursor - 1) * Channels;
        }
        else
        {
            // Near a segment, loop or sample edge: the neighbours one by one, in playback order.
            ORBELLINE_SETTLE();
            readNeighbours (x);
        }

        if (envelopeSteps.step (level, isReleased, attacking, fastFade)) [[unlikely]]
        {
            ORBELLINE_SETTLE();
            stop();
            if (!playing)
                return i;
            // Handed over: this frame is silent, the waiting note begins with the next.
            outLeft[i] = outRight[i] = 0.0f;
            return i + 1;
        }

        if (gainsMoving)
        {
            smoothGain (gl, targets.left);
            smoothGain (gr, targets.right);
            gainsMoving = gl != targets.left || gr != targets.right;
        }

        const auto f = float (frac);
        if (neighbours != nullptr)
        {
            if (batch.count == MVoiceKernels::Batch::kCapacity) [[unlikely]]
                MVoiceKernels::render (quality, sixteen, Channels == 1, batch, outLeft, outRight);
            batch.entries[batch.count++] = {neighbours, f, level, gl, gr, i};
        }
        else
        {
            float l = MVoiceKernels::interpolate<Kernel> (f, x);
            float r = Channels == 1 ? l : MVoiceKernels::interpolate<Kernel> (f, x + 4);
            l *= level;
            r *= level;
            outLeft[i] = float (double (l) * gl);
            outRight[i] = float (double (r) * gr);
        }

        if (pitchEachFrame)
        {
            lastLfo = inputs.lfoFactor[i];
            if (glide)
            {
                advanceGlide (glideRatio, glideTarget, glideStep);
                // updatePitch's arithmetic, on the local copies.
                const float product = pitchBase * inputs.pitchRatio[i] * glideRatio * lastLfo;
                step = product > 0.0f ? std::min (double (product), kMaxRate) : 0.0;
                floorStep = std::trunc (step);
            }
            else
            {
                if (i >= stepsEnd) [[unlikely]]
                {
                    stepsBegin = i;
                    stepsEnd = std::min (frames, i + kStepChunk);
                    fillSteps (inputs.pitchRatio + i, inputs.lfoFactor + i, pitchBase, glideRatio,
                               stepsEnd - i, steps, floorSteps);
                }
                step = steps[i - stepsBegin];
                floorStep = floorSteps[i - stepsBegin];
            }
        }

        // frac + step split into whole frames and a fraction, as int64_t (sum) and
        // sum - double (whole) would, with a shorter chain from one frame to the next: the sum
        // lies in [floor (step), floor (step) + 2), and both subtractions below are exact.
        int64_t whole = int64_t (floorStep);
#if defined(__SSE2__)
        {
            // Without a branch: which way it goes follows the fraction, too often missed. In
            // vector registers all along, so nothing is moved between the steps.
            const __m128d one = _mm_set_sd (1.0);
            const __m128d sum =
                _mm_sub_sd (_mm_add_sd (fracVector, _mm_set_sd (step)), _mm_set_sd (floorStep));
            const __m128d carry = _mm_cmple_sd (one, sum);
            fracVector = _mm_or_pd (_mm_and_pd (carry, _mm_sub_sd (sum, one)), _mm_andnot_pd (carry, sum));
            whole += _mm_movemask_pd (carry) & 1;
        }
        double rest = _mm_cvtsd_f64 (fracVector);
#else
        double rest = (frac + step) - floorStep;
        const bool carry = rest >= 1.0;
        rest = carry ? rest - 1.0 : rest;
        whole += carry ? 1 : 0;
#endif
        if (rest >= 1.0) [[unlikely]]
        {
            // Not reached for rates of single precision; kept for any other.
            const auto more = int64_t (rest);
            rest -= double (more);
            whole += more;
#if defined(__SSE2__)
            fracVector = _mm_set_sd (rest);
#endif
        }
        frac = rest;
        // One branch, nearly always taken: whether a frame moves on or stays follows the
        // fraction, which a branch predictor cannot follow.
        const bool stays =
            (whole == 0) | (hasAdvanced & (position + whole < boundary) & (cursor + whole < advanceLimit));
        if (stays) [[likely]]
        {
            position += whole;
            cursor += whole;
            moved += whole;
            continue;
        }
        // The first step off the start frame, a loop wrap, a segment crossing or the end: the
        // voice moves its source itself.
        ORBELLINE_SETTLE();
        advanceFrames (whole);
        position = framePosition;
        hasAdvanced = advanced;
        supply (frameSource());
        if (position >= endFrame)
        {
            stop();
            if (!playing)
                return i;
            return i + 1; // handed over: this frame was the old note's last
        }
    }
    ORBELLINE_SETTLE();
#undef ORBELLINE_SETTLE
    runFinished();
    return i;
}

//==============================================================================
// The zone's memory

void MVoice::advanceFrames (int64_t frames) noexcept
{
    if (frames == 0)
        return;
    advanced = true;
    framePosition += frames;
    if (looping && framePosition >= loopEndFrame)
    {
        framePosition = loopStartFrame + (framePosition - loopEndFrame) % (loopEndFrame - loopStartFrame);
        wrapped = true;
    }
}

int64_t MVoice::nextInPlayback (int64_t frame) const noexcept
{
    return looping && frame + 1 == loopEndFrame ? loopStartFrame : frame + 1;
}

int64_t MVoice::previousInPlayback (int64_t frame) const noexcept
{
    return looping && wrapped && frame == loopStartFrame ? loopEndFrame - 1 : frame - 1;
}

MVoiceFrameSource MVoice::frameSource() const noexcept
{
    MVoiceFrameSource source;
    source.int16 = zone->int16Preload != nullptr;
    source.frames = source.int16 ? static_cast<const void*> (zone->int16Preload.get())
                                 : static_cast<const void*> (zone->floatPreload.get());
    source.cursor = framePosition;
    if (source.frames != nullptr)
    {
        // Positions whose four neighbours are plain consecutive frames: not the first frame
        // before playback has left it (its predecessor reads 0), not the loop's first once it
        // has wrapped, nor the last two before the loop's or the sample's end.
        int64_t end = int64_t (zone->getPreloadFrames());
        if (looping)
            end = std::min (end, loopEndFrame);
        source.plainHigh = end - 2;
        if (!advanced)
            source.plainLow = std::numeric_limits<int64_t>::max();
        else
            source.plainLow = looping && wrapped ? loopStartFrame + 1 : 1;
    }
    return source;
}

void MVoice::readNeighbours (float* x) noexcept
{
    std::fill_n (x, 8, 0.0f);
    const int64_t f2 = nextInPlayback (framePosition);
    const int64_t f3 = nextInPlayback (f2);
    if (advanced)
        readMemoryFrame (previousInPlayback (framePosition), x[0], x[4]);
    readMemoryFrame (framePosition, x[1], x[5]);
    readMemoryFrame (f2, x[2], x[6]);
    readMemoryFrame (f3, x[3], x[7]);
}

void MVoice::readMemoryFrame (int64_t index, float& left, float& right) const noexcept
{
    left = right = 0.0f;
    if (zone == nullptr || index < 0 || uint64_t (index) >= zone->getPreloadFrames())
        return;
    const size_t at = size_t (index) * (mono ? 1 : 2);
    if (zone->int16Preload != nullptr)
    {
        left = float (zone->int16Preload[at]) / 32'768.0f;
        right = mono ? left : float (zone->int16Preload[at + 1]) / 32'768.0f;
    }
    else if (zone->floatPreload != nullptr)
    {
        left = zone->floatPreload[at];
        right = mono ? left : zone->floatPreload[at + 1];
    }
}
