#pragma once

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

// The busy spinner of the loading overlay: twelve dim petals around the centre like clock
// hours, the first at the bottom; every 75 ms the next one lights up and fades over 500 ms.
// Its timer runs while its own visibility flag is set (hiding a parent does not stop it; the
// petals of a spinner that is not showing are freed without a fade). Buffered to an image.
// Message thread only.
class CSpinner : public juce::Component, public juce::Timer
{
public:
    // One highlighted petal. Deleting it while it shows fades it out through the desktop's
    // component animator (a proxy image going to 0 opacity at constant speed).
    class ProgressPetal : public juce::Component
    {
    public:
        static constexpr int fadeOutMs = 500;

        ProgressPetal (const juce::AffineTransform& rotation, const juce::Path& petal);
        ~ProgressPetal() override;

        void paint (juce::Graphics& g) override;

    private:
        juce::AffineTransform transform;
        juce::Path path;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressPetal)
    };

    static constexpr int tickMs = 75;

    CSpinner();
    ~CSpinner() override;

    void visibilityChanged() override;
    void resized() override;
    void paint (juce::Graphics& g) override;
    // One tick: the next petal lights up (indices 1 .. 12, then 1 again) and starts fading.
    void timerCallback() override;

    // The rotation of petal `angleIndex` about the pivot, the spinner's horizontal centre and
    // a point near its vertical centre. Valid after the spinner has a size.
    juce::AffineTransform getPetalTransform (int angleIndex) const;

    int getCurrentIndex() const noexcept { return currentIndex; }
    // Fractions of a full turn: 0, 0.0833, ... 0.9996 (13 values; the last lies on the first).
    const std::vector<float>& getAngles() const noexcept { return angles; }
    // The upright petal, from the current size.
    const juce::Path& getPetalPath() const noexcept { return petalPath; }
    juce::Rectangle<float> getPetalBounds() const noexcept
    {
        return {petalX, petalY, petalWidth, petalHeight};
    }
    juce::Point<float> getPivot() const noexcept;

private:
    void updatePetal();

    float petalWidth = 0.0f;
    float petalHeight = 0.0f;
    float petalX = 0.0f;
    float petalY = 0.0f;
    juce::Path petalPath;
    int currentIndex = 0;
    std::vector<float> angles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CSpinner)
};
