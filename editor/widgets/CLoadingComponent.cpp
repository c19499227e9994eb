/*
 * Builds the loading overlay. The constructor makes the progress bar, the hint label and the
 * spinner as owned children. setBackgroundColour sets the fill and derives the label and bar
 * colours from it. showOver attaches the overlay to a parent and sizes it to cover that parent.
 * resized stacks the spinner, hint and bar in one centred column. The destructor frees the bar
 * before the other children.
 */
#include "CLoadingComponent.h"

namespace
{
constexpr int spinnerSize = 50;
constexpr int gap = 10;
constexpr int hintHeight = 50;
constexpr int barHeight = 25;
constexpr int barMargin = 50;
// The spinner's top sits half of this above the middle, so the three rows centre together.
constexpr int columnHeight = 125;

constexpr float hintContrast = 0.7f;
constexpr float barContrast = 0.5f;
} // namespace

CLoadingComponent::CLoadingComponent()
{
    setOpaque (false);

    // The bar is given `progress` by reference and reads it itself, so writing that member is all
    // it takes to move the bar.
    progressBar = std::make_unique<juce::ProgressBar> (progress);
    addAndMakeVisible (*progressBar);

    hintLabel = std::make_unique<juce::Label> ("Hint", "Please wait...");
    hintLabel->setJustificationType (juce::Justification::centred);
    addAndMakeVisible (*hintLabel);

    spinner = std::make_unique<CSpinner>();
    addAndMakeVisible (*spinner);
}

CLoadingComponent::~CLoadingComponent()
{
    // The bar reads `progress` from its timer; it goes first.
    progressBar.reset();
    hintLabel.reset();
    spinner.reset();
}

void CLoadingComponent::setBackgroundColour (juce::Colour colour)
{
    backgroundColour = colour;
    hintLabel->setColour (juce::Label::textColourId, colour.contrasting (hintContrast));
    progressBar->setColour (juce::ProgressBar::foregroundColourId, colour.contrasting (barContrast));
    progressBar->setColour (juce::ProgressBar::backgroundColourId, colour);
    repaint();
}

void CLoadingComponent::showOver (juce::Component& parent)
{
    setVisible (true);
    // Only a new parent takes the overlay as a child; a repeated call over the same parent just
    // shows it again and resizes it to the parent's current size.
    if (getParentComponent() != &parent)
        parent.addAndMakeVisible (this);
    setBounds (0, 0, parent.getWidth(), parent.getHeight());
}

void CLoadingComponent::hide()
{
    setVisible (false);
}

void CLoadingComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void CLoadingComponent::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    // For example, at 400 by 300 the spinner sits at (175, 87) and is 50 square, the hint spans y
    // 147 to 197, and the bar spans x 50 to 350 and y 207 to 232.
    const juce::Rectangle<int> spinnerArea ((width - spinnerSize) / 2, (height - columnHeight) / 2,
                                            spinnerSize, spinnerSize);
    const juce::Rectangle<int> hintArea (0, spinnerArea.getBottom() + gap, width, hintHeight);
    spinner->setBounds (spinnerArea);
    hintLabel->setBounds (hintArea);
    // jmax keeps the bar's width at 0 when the overlay is narrower than twice the margin.
    progressBar->setBounds (barMargin, hintArea.getBottom() + gap, juce::jmax (0, width - 2 * barMargin),
                            barHeight);
}
