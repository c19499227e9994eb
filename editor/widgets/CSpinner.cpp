#include "CSpinner.h"

namespace
{
constexpr float angleStep = 0.0833f;
// Two pi in single precision, as the petal angles are.
constexpr float fullTurn = 6.2831855f;
const juce::Colour petalColour{0xff555555};
constexpr juce::uint8 dimAlpha = 0x4c;
constexpr juce::uint8 litAlpha = 0xcc;
} // namespace

CSpinner::ProgressPetal::ProgressPetal (const juce::AffineTransform& rotation, const juce::Path& petal)
    : transform (rotation), path (petal)
{
    setInterceptsMouseClicks (false, false);
}

CSpinner::ProgressPetal::~ProgressPetal()
{
    if (isShowing())
        juce::Desktop::getInstance().getAnimator().fadeOut (this, fadeOutMs);
}

void CSpinner::ProgressPetal::paint (juce::Graphics& g)
{
    g.setColour (petalColour.withAlpha (litAlpha));
    g.fillPath (path, transform);
}

CSpinner::CSpinner()
{
    // Added up in single precision while at or below 1: 13 values, the last 0.9996.
    for (float angle = 0.0f; angle <= 1.0f; angle += angleStep)
        angles.push_back (angle);
    setBufferedToImage (true);
    setInterceptsMouseClicks (false, false);
}

CSpinner::~CSpinner()
{
    stopTimer();
    // Remaining children are the animator's fading proxies; it holds them by safe pointer.
    deleteAllChildren();
    angles.clear();
}

void CSpinner::visibilityChanged()
{
    if (isVisible())
        startTimer (tickMs);
    else
        stopTimer();
}

void CSpinner::updatePetal()
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    petalWidth = width / 11.0f;
    petalHeight = height / 3.8f;
    petalX = width * 0.5f - petalWidth * 0.5f;
    petalY = height - petalHeight;

    const float corner = height / 40.0f;
    petalPath.clear();
    petalPath.addRoundedRectangle (petalX, petalY, petalWidth, petalHeight, corner, corner, true, true, true,
                                   true);
}

void CSpinner::resized()
{
    // The timer's petals need the geometry before the first paint.
    updatePetal();
}

void CSpinner::paint (juce::Graphics& g)
{
    updatePetal();
    g.setColour (petalColour.withAlpha (dimAlpha));
    // The last angle lies on the first: twelve petals.
    for (int i = 0; i + 1 < static_cast<int> (angles.size()); ++i)
        g.fillPath (petalPath, getPetalTransform (i));
}

juce::Point<float> CSpinner::getPivot() const noexcept
{
    return {petalWidth * 0.5f + petalX, petalY - petalHeight / 1.1f};
}

juce::AffineTransform CSpinner::getPetalTransform (int angleIndex) const
{
    if (angleIndex < 0 || angleIndex >= static_cast<int> (angles.size()))
        return {};
    const auto pivot = getPivot();
    return juce::AffineTransform::rotation (angles[static_cast<size_t> (angleIndex)] * fullTurn, pivot.x,
                                            pivot.y);
}

void CSpinner::timerCallback()
{
    const int lastIndex = static_cast<int> (angles.size()) - 1;
    currentIndex = currentIndex < lastIndex ? currentIndex + 1 : 1;

    // Added and deleted at once: its destructor hands the fade to the animator's proxy, so no
    // petal component outlives the tick.
    auto petal = std::make_unique<ProgressPetal> (getPetalTransform (currentIndex), petalPath);
    addAndMakeVisible (*petal);
    petal->setBounds (getLocalBounds());
}
