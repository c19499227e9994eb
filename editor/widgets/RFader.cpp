/*
 * Implements a fader drawn as a single handle image that moves along the component's width or
 * height. The value is kept within 0 .. 1, and a vertical fader puts 1 at the top. The handle
 * travels over the component's length less its own length, and the x/y conversions map between
 * that travel and the value. A press on the handle starts a drag that moves it by the pointer's
 * distance. A release elsewhere jumps the value to the release point, a double-click restores
 * defaultValue, and the wheel adds its delta. Every value change goes through setValue, which
 * repaints and may tell the delegate.
 */
#include "RFader.h"

#include <cmath>

namespace
{
// A horizontal fader takes the wheel's horizontal delta only above this magnitude, so a
// trackpad's sideways jitter does not hide a vertical turn.
constexpr float horizontalWheelThreshold = 0.001f;
} // namespace

RFader::RFader() = default;

RFader::~RFader()
{
    handleImage = {};
    setTooltip ({});
}

void RFader::setValue (float newValue, bool byClick, bool notify)
{
    // NaN never equals the stored value and would be drawn at int (NaN): refuse it, and the
    // infinities with it.
    if (newValue == value || !std::isfinite (newValue))
        return;

    // Any finite value outside 0 .. 1 is stored at the nearer end.
    value = juce::jlimit (0.0f, 1.0f, newValue);
    repaint();
    // With notify false the fader only moves and repaints. The delegate's byClick is false only
    // for drags and true for jumps, double-clicks and wheel turns.
    if (notify && delegate != nullptr)
        delegate->faderValueChanged (this, byClick);
}

void RFader::setImage (const juce::Image& picture)
{
    if (picture != handleImage)
        handleImage = picture;
    repaint();
}

void RFader::setVertical (bool shouldBeVertical)
{
    vertical = shouldBeVertical;
    repaint();
}

int RFader::handleLength() const
{
    // Without an image the handle has no length, so the travel is the whole width or height.
    if (!handleImage.isValid())
        return 0;
    return vertical ? handleImage.getHeight() : handleImage.getWidth();
}

int RFader::getTravel() const
{
    return (vertical ? getHeight() : getWidth()) - handleLength();
}

float RFader::shownValue() const
{
    // setValue keeps the value finite within 0 .. 1; this only guards the cast below.
    return std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
}

float RFader::xToValue (float x) const
{
    const int travel = getWidth() - (handleImage.isValid() ? handleImage.getWidth() : 0);
    return travel > 0 ? x / static_cast<float> (travel) : 0.0f;
}

int RFader::valueToX() const
{
    const int travel = getWidth() - (handleImage.isValid() ? handleImage.getWidth() : 0);
    return travel > 0 ? static_cast<int> (static_cast<float> (travel) * shownValue()) : 0;
}

float RFader::yToValue (float y) const
{
    const int travel = getHeight() - (handleImage.isValid() ? handleImage.getHeight() : 0);
    // The top of the travel gives 1 and its bottom 0: with height 200 and a 40 pixel handle the
    // travel is 160, so y 120 gives 1 - 120 / 160 = 0.25.
    return travel > 0 ? 1.0f - y / static_cast<float> (travel) : 0.0f;
}

int RFader::valueToY() const
{
    const int travel = getHeight() - (handleImage.isValid() ? handleImage.getHeight() : 0);
    // The inverse of yToValue, truncated: value 0.25 in the same 160 pixel travel gives int (160 *
    // 0.75) = 120.
    return travel > 0 ? static_cast<int> (static_cast<float> (travel) * (1.0f - shownValue())) : 0;
}

int RFader::getHandlePosition() const
{
    return vertical ? valueToY() : valueToX();
}

void RFader::mouseDown (const juce::MouseEvent& event)
{
    // A fader no longer than its handle has nowhere to move it, so presses are ignored.
    if (getTravel() <= 0)
        return;

    const int handle = getHandlePosition();
    const int press = juce::roundToInt (vertical ? event.mouseDownPosition.y : event.mouseDownPosition.x);
    // Only a press on the handle, both edges included, starts a drag. A press elsewhere leaves
    // dragging false, so the release performs the jump.
    if (handle <= press && press <= handle + handleLength())
    {
        dragging = true;
        dragStart = handle;
    }
}

void RFader::mouseDrag (const juce::MouseEvent& event)
{
    const int travel = getTravel();
    if (!dragging || travel <= 0)
        return;

    const int distance = vertical ? event.getDistanceFromDragStartY() : event.getDistanceFromDragStartX();
    // The handle's edge moves by the pointer's distance: dragStart 120, drag -40 in a 160 pixel
    // travel gives along 0.5, and a vertical fader then takes 1 - 0.5 = 0.5.
    const float along = static_cast<float> (dragStart + distance) / static_cast<float> (travel);
    setValue (vertical ? 1.0f - along : along, false, true);
}

void RFader::mouseUp (const juce::MouseEvent& event)
{
    const bool wasDragging = dragging;
    dragging = false;
    // A press that began on the handle ends here, even without movement, leaving the value as the
    // drag set it.
    if (wasDragging || getTravel() <= 0)
        return;

    // The click point marks the handle's top or left edge.
    const float clicked = vertical ? yToValue (static_cast<float> (juce::roundToInt (event.position.y)))
                                   : xToValue (static_cast<float> (juce::roundToInt (event.position.x)));
    setValue (clicked, true, true);
}

void RFader::mouseDoubleClick (const juce::MouseEvent&)
{
    // Counts as a click, so the delegate gets byClick true.
    setValue (defaultValue, true, true);
}

void RFader::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    float step = wheel.deltaY;
    // A horizontal fader follows a sideways wheel when there is one and the vertical delta
    // otherwise; the delta is added straight to the 0 .. 1 value.
    if (!vertical && std::abs (wheel.deltaX) > horizontalWheelThreshold)
        step = wheel.deltaX;
    setValue (value + step, true, true);
}

void RFader::paint (juce::Graphics& g)
{
    // A disabled fader, or one without a handle image, draws nothing at all.
    if (!handleImage.isValid() || !isEnabled())
        return;

    const auto position = static_cast<float> (getHandlePosition());
    g.drawImageTransformed (handleImage, vertical ? juce::AffineTransform::translation (0.0f, position)
                                                  : juce::AffineTransform::translation (position, 0.0f));
}
