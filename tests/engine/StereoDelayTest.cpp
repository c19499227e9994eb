#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "MStereoDelay.h"

namespace
{
constexpr double kRate = 48000.0;

// The cookbook low-pass or high-pass in double precision, as an independent reference.
struct ReferenceBiquad
{
    ReferenceBiquad (bool highPass, double hz, double rate)
    {
        const double w0 = 2.0 * std::numbers::pi * hz / rate;
        const double alpha = std::sin (w0) / (2.0 * std::sqrt (0.5));
        const double c = std::cos (w0);
        const double a0 = 1.0 + alpha;
        b0 = (highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0) / a0;
        b1 = (highPass ? -(1.0 + c) : 1.0 - c) / a0;
        b2 = b0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }

    double operator() (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// The wet output of one side for a unit impulse at time 0: repeats of feedback^(k-1) at
// every multiple of the length, then 12 kHz low-pass and 150 Hz high-pass.
std::vector<double> referenceEchoes (int length, double feedback, size_t count, double rate = kRate)
{
    ReferenceBiquad lowPass (false, std::min (12000.0, 0.49 * rate), rate);
    ReferenceBiquad highPass (true, 150.0, rate);
    std::vector<double> out (count);
    double repeat = 1.0;
    for (size_t n = 0; n < count; ++n)
    {
        double delayed = 0.0;
        if (n > 0 && n % static_cast<size_t> (length) == 0)
        {
            delayed = repeat;
            repeat *= feedback;
        }
        out[n] = highPass (lowPass (delayed));
    }
    return out;
}

// A delay prepared at the rate, its mix at rest at 1.
std::unique_ptr<MStereoDelay> makeDelay (double rate = kRate)
{
    auto delay = std::make_unique<MStereoDelay>();
    delay->setSampleRate (rate);
    return delay;
}
} // namespace

TEST (StereoDelay, EchoesFollowTheFilteredFeedbackReference)
{
    juce::ScopedNoDenormals noDenormals;
    auto delay = makeDelay();
    delay->setTimeLeft (100.0f / 48000.0f, 48000.0f);
    delay->setTimeRight (150.0f / 48000.0f, 48000.0f);
    delay->setFeedback (0.5f);
    ASSERT_EQ (delay->getLengthLeft(), 100);
    ASSERT_EQ (delay->getLengthRight(), 150);

    // An impulse on the left only: the right side must stay silent.
    constexpr size_t count = 2000;
    const auto expected = referenceEchoes (100, 0.5, count);
    double worst = 0.0;
    for (size_t n = 0; n < count; ++n)
    {
        delay->process (n == 0 ? 1.0f : 0.0f, 0.0f);
        worst = std::max (worst, std::abs (delay->getOutLeft() - expected[n]));
        ASSERT_EQ (delay->getOutRight(), 0.0f) << n;
    }
    EXPECT_LT (worst, 1e-5);

    // The same on the right, with its own length.
    delay->setSampleRate (kRate);
    const auto expectedRight = referenceEchoes (150, 0.5, count);
    worst = 0.0;
    for (size_t n = 0; n < count; ++n)
    {
        delay->process (0.0f, n == 0 ? 1.0f : 0.0f);
        worst = std::max (worst, std::abs (delay->getOutRight() - expectedRight[n]));
        ASSERT_EQ (delay->getOutLeft(), 0.0f) << n;
    }
    EXPECT_LT (worst, 1e-5);
}

TEST (StereoDelay, LengthZeroIsOneSampleAndMixZeroIsDry)
{
    juce::ScopedNoDenormals noDenormals;
    auto delay = makeDelay();
    // Length 0 (never set): the wet path is the input one sample later.
    delay->setFeedback (0.0f);
    const auto expected = referenceEchoes (1, 0.0, 50);
    for (size_t n = 0; n < 50; ++n)
    {
        delay->process (n == 0 ? 1.0f : 0.0f, 0.0f);
        EXPECT_NEAR (delay->getOutLeft(), expected[n], 1e-6) << n;
    }

    delay->setMix (0.0f);
    delay->setSampleRate (kRate); // brings the mix to rest
    std::mt19937 random (3);
    std::uniform_real_distribution<float> signal (-1.0f, 1.0f);
    for (int n = 0; n < 1000; ++n)
    {
        const float l = signal (random), r = signal (random);
        delay->process (l, r);
        ASSERT_EQ (delay->getOutLeft(), l);
        ASSERT_EQ (delay->getOutRight(), r);
    }
}

TEST (StereoDelay, ShrinkingMidPlayWrapsAtTheNewLength)
{
    juce::ScopedNoDenormals noDenormals;
    auto delay = makeDelay();
    delay->setFeedback (0.0f);
    delay->setTimeLeft (1000.0f / 48000.0f, 48000.0f);
    for (int n = 0; n < 600; ++n)
        delay->process (0.0f, 0.0f);

    // The write position (600) is now past the new length: the next sample wraps.
    delay->setTimeLeft (100.0f / 48000.0f, 48000.0f);
    ASSERT_EQ (delay->getLengthLeft(), 100);
    delay->process (0.0f, 0.0f);

    const auto expected = referenceEchoes (100, 0.0, 400);
    for (size_t n = 0; n < 400; ++n)
    {
        delay->process (n == 0 ? 1.0f : 0.0f, 0.0f);
        ASSERT_NEAR (delay->getOutLeft(), expected[n], 1e-6) << n;
    }
}

TEST (StereoDelay, RefusedTimesKeepTheLength)
{
    auto delay = makeDelay();
    delay->setTimeLeft (0.25f, 48000.0f);
    ASSERT_EQ (delay->getLengthLeft(), 12000);

    const float refused[] = {-0.001f, 8.0001f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (float seconds : refused)
    {
        delay->setTimeLeft (seconds, 48000.0f);
        EXPECT_EQ (delay->getLengthLeft(), 12000) << seconds;
        EXPECT_EQ (delay->getTimeLeft(), 0.25f) << seconds;
    }

    // 8 s fits the line up to 192 kHz; above that the length is cut to the line.
    const struct
    {
        float rate;
        int32_t length;
    } limits[] = {{48000.0f, 384000}, {192000.0f, 1536000}, {384000.0f, 1536000}, {768000.0f, 1536000}};
    for (const auto& c : limits)
    {
        delay->setTimeRight (8.0f, c.rate);
        EXPECT_EQ (delay->getLengthRight(), c.length) << c.rate;
    }
}

TEST (StereoDelay, RunsAtTheLongestLengthInsideTheLine)
{
    juce::ScopedNoDenormals noDenormals;
    auto delay = makeDelay (192000.0);
    delay->setTimeLeft (8.0f, 768000.0f);
    delay->setTimeRight (8.0f, 768000.0f);
    delay->setFeedback (1.0f);
    // One full turn and a little: the wrap happens at the last index of the line.
    for (int n = 0; n < MStereoDelay::kLineLength + 10; ++n)
        delay->process (n == 0 ? 1.0f : 0.0f, 0.0f);
    SUCCEED();
}

TEST (StereoDelay, FeedbackIsLimitedAndUnityRepeatsForEver)
{
    juce::ScopedNoDenormals noDenormals;
    auto delay = makeDelay();
    const struct
    {
        float requested, expected;
    } cases[] = {{0.5f, 0.5f},
                 {5.0f, 1.0f},
                 {-3.0f, -1.0f},
                 {std::numeric_limits<float>::quiet_NaN(), -1.0f},
                 {std::numeric_limits<float>::infinity(), -1.0f}};
    for (const auto& c : cases)
    {
        delay->setFeedback (c.requested);
        EXPECT_EQ (delay->getFeedback(), c.expected) << c.requested;
    }

    // Unity feedback: the impulse comes back at full size every 10 samples for ever, so once
    // the filters have settled the output repeats with period 10, neither growing nor fading.
    delay->setFeedback (1.0f);
    delay->setTimeLeft (10.0f / 48000.0f, 48000.0f);
    std::vector<float> wet;
    for (int n = 0; n < 4000; ++n)
    {
        delay->process (n == 0 ? 1.0f : 0.0f, 0.0f);
        wet.push_back (delay->getOutLeft());
    }
    for (int n = 3000; n < 3990; ++n)
        ASSERT_NEAR (wet[static_cast<size_t> (n)], wet[static_cast<size_t> (n + 10)], 1e-4) << n;
    for (int n = 0; n < 10; ++n)
        ASSERT_NEAR (wet[static_cast<size_t> (1000 + n)], wet[static_cast<size_t> (3980 + n)], 1e-4) << n;
}

TEST (StereoDelay, LowPassStaysStableAt22050Hz)
{
    juce::ScopedNoDenormals noDenormals;
    auto delay = makeDelay (22050.0);
    delay->setTimeLeft (0.0f, 22050.0f);
    delay->setFeedback (0.0f);

    const auto expected = referenceEchoes (1, 0.0, 5000, 22050.0);
    for (size_t n = 0; n < expected.size(); ++n)
    {
        delay->process (n == 0 ? 1.0f : 0.0f, 0.0f);
        ASSERT_NEAR (delay->getOutLeft(), expected[n], 1e-5) << n;
    }
    EXPECT_LT (std::abs (delay->getOutLeft()), 1e-6f);
}

TEST (StereoDelay, UnusableRatesChangeNothing)
{
    juce::ScopedNoDenormals noDenormals;
    auto reference = makeDelay();
    auto tested = makeDelay();
    for (auto* d : {reference.get(), tested.get()})
    {
        d->setTimeLeft (0.001f, 48000.0f);
        d->setFeedback (0.7f);
    }

    std::mt19937 random (5);
    std::uniform_real_distribution<float> signal (-1.0f, 1.0f);
    for (int n = 0; n < 3000; ++n)
    {
        if (n == 1000)
            for (double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e12, 7999.0, 768001.0})
                tested->setSampleRate (rate);

        const float l = signal (random), r = signal (random);
        reference->process (l, r);
        tested->process (l, r);
        ASSERT_EQ (reference->getOutLeft(), tested->getOutLeft()) << n;
        ASSERT_EQ (reference->getOutRight(), tested->getOutRight()) << n;
    }
}
