#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "CSpinner.h"

// The sheet that covers the editor while an instrument loads: a plain fill in the
// instrument's panel colour with a busy spinner, the hint "Please wait..." and a progress bar.
// The editor creates one for its whole life, shows it over itself and hides it again.
// Message thread only.
class CLoadingComponent : public juce::Component
{
public:
    // Not opaque; progress -1 (the bar's busy animation); fill 0xffd3d3d3 with the label and
    // bar in the look and feel's colours until setBackgroundColour.
    CLoadingComponent();
    ~CLoadingComponent() override;

    // The fill; the hint text and the bar's foreground stand off it (contrasting by 0.7 and
    // 0.5: light on dark colours, dark on light ones), the bar's background is the colour.
    void setBackgroundColour (juce::Colour colour);
    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }

    // Shows the overlay over the whole of `parent`, becoming its child (on top when first
    // added).
    void showOver (juce::Component& parent);
    // Hides the overlay; it stays a child of its parent.
    void hide();

    void paint (juce::Graphics& g) override;
    // The spinner centred a little above the middle, the hint below it, the bar below that.
    void resized() override;

    juce::ProgressBar& getProgressBar() noexcept { return *progressBar; }
    juce::Label& getHintLabel() noexcept { return *hintLabel; }
    CSpinner& getSpinner() noexcept { return *spinner; }

    // What the bar shows: a load's fraction 0 .. 1; anything else shows the busy animation.
    // Written by the editor on the message thread; keeps the last value between loads.
    double progress = -1.0;

private:
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::Label> hintLabel;
    std::unique_ptr<CSpinner> spinner;
    juce::Colour backgroundColour{0xffd3d3d3};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CLoadingComponent)
};
