#pragma once

class RFader;

// Told of an RFader's value changes, on the message thread.
class RFaderDelegate
{
public:
    virtual ~RFaderDelegate() = default;

    // `byClick` is true for a click, the wheel or a double-click, false while dragging;
    // RFader::setValue passes its caller's choice.
    virtual void faderValueChanged (RFader* fader, bool byClick) = 0;
};
