/*
 * Holds a decibel level within a range and draws it from one picture, either as a bar cut from the
 * picture or, in LED mode, as the whole picture faded. setLevel only raises the level, and decay,
 * run by the shared driver on each tick, lowers it. paint maps the level to 0 .. 1 through
 * limitedFraction.
 */
#include "RLevelMeter.h"

#include <cmath>

#include "RLevelMeterDriver.h"

namespace
{
float limitDb (float db)
{
    return juce::jlimit (RLevelMeter::lowestLevelDb, RLevelMeter::highestLevelDb, db);
}
} // namespace

RLevelMeter::RLevelMeter (juce::Image picture)
{
    setImage (std::move (picture));
    // The level starts at -30 dB, so 0 dB is higher and is taken: a new meter starts full.
    setLevel (0.0f);
    setOpaque (false);
    RLevelMeterDriver::getInstance()->addMeter (this);
}

RLevelMeter::~RLevelMeter()
{
    // The driver is deleted at shutdown; this call does not create a new one for a meter destroyed
    // after that.
    if (auto* driver = RLevelMeterDriver::getInstanceWithoutCreating())
        driver->removeMeter (this);
    image = {};
}

void RLevelMeter::setImage (juce::Image picture)
{
    image = std::move (picture);
    setSize (image.getWidth(), image.getHeight());
    horizontal = image.getHeight() < image.getWidth();
    repaint();
}

void RLevelMeter::setLedMode (bool shouldUseLeds)
{
    ledMode = shouldUseLeds;
    repaint();
}

bool RLevelMeter::setMinimum (float minimumDb)
{
    if (!std::isfinite (minimumDb) || !(limitDb (minimumDb) < maximum))
        return false;
    minimum = limitDb (minimumDb);
    repaint();
    return true;
}

bool RLevelMeter::setMaximum (float maximumDb)
{
    if (!std::isfinite (maximumDb) || !(limitDb (maximumDb) > minimum))
        return false;
    maximum = limitDb (maximumDb);
    repaint();
    return true;
}

bool RLevelMeter::setRange (float minimumDb, float maximumDb)
{
    // Only the two new ends are compared with each other: 10 .. 20 after -30 .. 0 is taken, where
    // setMinimum (10) alone would fail.
    if (!std::isfinite (minimumDb) || !std::isfinite (maximumDb) ||
        !(limitDb (minimumDb) < limitDb (maximumDb)))
        return false;
    minimum = limitDb (minimumDb);
    maximum = limitDb (maximumDb);
    repaint();
    return true;
}

void RLevelMeter::setLevel (float levelDb)
{
    // NaN fails the comparison; an infinite peak is held at +100 dB so that it falls again.
    const float limited = limitDb (levelDb);
    if (limited > level)
    {
        level = limited;
        repaint();
    }
}

void RLevelMeter::setLevelFromGain (float gain)
{
    if (!(gain > 0.0f)) // also NaN
    {
        setLevel (lowestLevelDb);
        return;
    }
    // A gain of 0.5 gives about -6 dB; a gain of 1e-6 gives -120 dB, which is held at -100.
    setLevel (juce::jmax (lowestLevelDb, 20.0f * std::log10 (gain)));
}

void RLevelMeter::decay()
{
    // With a minimum of -30, a level of -30 falls to -31 and then stops, no longer repainting.
    if (level >= minimum)
    {
        level -= 1.0f;
        repaint();
    }
}

float RLevelMeter::limitedFraction (float numerator, float divisor)
{
    if (divisor == 0.0f)
        return 0.0f;
    const float fraction = std::abs (numerator / divisor);
    return std::isfinite (fraction) ? juce::jmin (1.0f, fraction) : (std::isnan (fraction) ? 0.0f : 1.0f);
}

float RLevelMeter::barFraction (float levelDb) const
{
    if (std::isnan (levelDb))
        return 0.0f;
    // With -30 .. 0 dB, a level of -6 gives |24 / -30| = 0.8, and any level at or below -30 gives
    // 0.
    return limitedFraction (juce::jmax (0.0f, levelDb - minimum), minimum - maximum);
}

float RLevelMeter::ledOpacity() const
{
    // The minimum is the level at which the LED is dark; at a minimum of 0 dB every level is at
    // or beyond it (0 / 0 would give NaN).
    if (minimum == 0.0f)
        return 0.0f;
    // With a minimum of -30, a level of -6 gives an opacity of 1 - 0.2 = 0.8, and -30 or lower
    // gives 0.
    return 1.0f - limitedFraction (level, minimum);
}

int RLevelMeter::levelToWidth (float levelDb) const
{
    return static_cast<int> (static_cast<float> (image.getWidth()) * barFraction (levelDb));
}

int RLevelMeter::levelToHeight (float levelDb) const
{
    return static_cast<int> (static_cast<float> (image.getHeight()) * barFraction (levelDb));
}

void RLevelMeter::paint (juce::Graphics& g)
{
    if (!image.isValid())
        return;

    g.setOpacity (1.0f);
    if (ledMode)
    {
        g.setOpacity (ledOpacity());
        g.drawImageAt (image, 0, 0);
        return;
    }

    const int width = image.getWidth();
    const int height = image.getHeight();
    if (horizontal)
    {
        const int shown = levelToWidth (level);
        if (shown > 0)
            g.drawImage (image, 0, 0, shown, height, 0, 0, shown, height);
    }
    else
    {
        const int shown = levelToHeight (level);
        if (shown > 0)
            g.drawImage (image, 0, height - shown, width, shown, 0, height - shown, width, shown);
    }
}
