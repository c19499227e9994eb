#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A level meter drawn from one picture, in decibels: as a bar cut to the level (the left part
// growing right when the picture is wider than high, else the bottom part growing up), or in
// LED mode as the whole picture faded by the level. The editor's meter timer raises the level
// from the output peaks; RLevelMeterDriver lets it fall by 1 dB per 50 ms tick until it lies
// below the minimum. Message thread only.
//
// Every decibel value the meter holds is finite and within -100 .. +100 dB (the decay may take
// the level 1 dB below), and the minimum stays below the maximum, so the fractions drawn are
// finite in 0 .. 1 whatever the peaks or the layout's range.
class RLevelMeter : public juce::Component
{
public:
    static constexpr float lowestLevelDb = -100.0f;
    static constexpr float highestLevelDb = 100.0f;

    // Range -30 .. 0 dB, bar mode; takes the picture, starts at 0 dB and registers with the
    // driver.
    explicit RLevelMeter (juce::Image picture);
    ~RLevelMeter() override;

    // Stores the picture and takes its size (position kept); a picture wider than high makes
    // a horizontal bar.
    void setImage (juce::Image picture);
    const juce::Image& getImage() const noexcept { return image; }
    bool isHorizontal() const noexcept { return horizontal; }

    void setLedMode (bool shouldUseLeds);
    bool isLedMode() const noexcept { return ledMode; }

    // Range ends in dB, each limited to -100 .. +100. A single end is taken only when it keeps
    // the minimum below the maximum; setRange takes both at once, only when lo < hi (so a
    // range above the current one, such as 10 .. 20 after -30 .. 0, applies whole). Non-finite
    // ends are ignored. Return whether the value was taken.
    bool setMinimum (float minimumDb);
    bool setMaximum (float maximumDb);
    bool setRange (float minimumDb, float maximumDb);
    float getMinimum() const noexcept { return minimum; }
    float getMaximum() const noexcept { return maximum; }

    // Raises the level to `levelDb` (limited to -100 .. +100) when that is higher; a lower,
    // equal or NaN value is ignored.
    void setLevel (float levelDb);
    // setLevel with 20 * log10 (gain): a gain of 0 or less, or NaN, gives -100 dB; an infinite
    // gain +100 dB.
    void setLevelFromGain (float gain);
    float getLevel() const noexcept { return level; }

    // One driver tick: a level at or above the minimum falls by 1 dB.
    void decay();

    // The bar's share of the picture for a level: min (1, |max (0, L - minimum) /
    // (minimum - maximum)|), finite in 0 .. 1.
    float barFraction (float levelDb) const;
    // The LED's opacity: 1 - min (1, |level / minimum|), in 0 .. 1 (a level above 0 dB fades as
    // its negative would). With a minimum of 0 dB the LED stays dark.
    float ledOpacity() const;
    // The bar's width or height in pixels for a level, truncated.
    int levelToWidth (float levelDb) const;
    int levelToHeight (float levelDb) const;

    void paint (juce::Graphics& g) override;

protected:
    // A quotient for drawing: finite in 0 .. 1, 0 for a zero divisor.
    static float limitedFraction (float numerator, float divisor);

    juce::Image image;
    bool ledMode = false;
    float minimum = -30.0f;
    float maximum = 0.0f;
    float level = -30.0f;
    bool horizontal = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLevelMeter)
};
