#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "RFaderDelegate.h"

// A fader drawn as a handle picture that moves along the control: vertical (1 at the top) or
// horizontal (1 at the right). A press on the handle drags it, keeping its offset under the
// pointer; a release without a drag jumps the handle to the click; a double-click restores
// 1.0; the wheel steps by its delta. The travel is the length less the handle's (no handle
// picture: the full length). A fader with no travel (handle as long as the fader or longer)
// ignores presses, drags and releases and draws its handle at 0; the wheel and the
// double-click still work. Message thread only.
class RFader : public juce::Component, public juce::SettableTooltipClient
{
public:
    // No handle, value 1.0, vertical, default value 1.0, no delegate.
    RFader();
    ~RFader() override;

    // A value equal to the current one does nothing, and so does a non-finite one. Otherwise
    // the value becomes `newValue` limited to 0 .. 1, the fader repaints, and with `notify`
    // the delegate (if any) hears of it with `byClick`. A value outside 0 .. 1 therefore
    // notifies even when the limited value is the old one.
    void setValue (float newValue, bool byClick, bool notify);
    float getValue() const noexcept { return value; }
    float getDefaultValue() const noexcept { return defaultValue; }

    // Stores the handle picture (drawn unscaled) and repaints.
    void setImage (const juce::Image& picture);
    const juce::Image& getImage() const noexcept { return handleImage; }

    void setVertical (bool shouldBeVertical);
    bool isVertical() const noexcept { return vertical; }

    bool isDragging() const noexcept { return dragging; }
    // Pixels the handle moves along: may be 0 or negative (then nothing moves it by mouse).
    int getTravel() const;
    // Where the handle's top (vertical) or left edge is drawn, in 0 .. travel.
    int getHandlePosition() const;

    // The handle position for a value and back, with the current size; a position's value is
    // not limited (a drag past the end gives a value outside 0 .. 1 that setValue limits).
    float xToValue (float x) const;
    int valueToX() const;
    float yToValue (float y) const;
    int valueToY() const;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    // Told of value changes; set by the panel, may be null.
    RFaderDelegate* delegate = nullptr;

private:
    int handleLength() const;
    float shownValue() const;

    juce::Image handleImage;
    float value = 1.0f;
    int dragStart = 0;
    bool dragging = false;
    bool vertical = true;
    float defaultValue = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RFader)
};
