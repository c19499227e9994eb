#pragma once

#include "PixelCanvas.h"

// The player panel's built-in pictures, drawn from shapes so the repository holds their
// source and not only their pixels. Sizes and roles are fixed by the panel:
//   button      34 x 17   an image button: left half normal, right half pressed
//   fader       31 x 34   a fader's handle
//   meter        2 x 14   a level meter's bar, lit from the bottom up
//   vu         100 x 6000 a needle meter: 60 frames of 100 x 100, the lowest level on top
//   background 593 x 242  the default panel, with places for the default layout's controls
class BuiltInPictures
{
public:
    static PixelCanvas button();
    static PixelCanvas fader();
    static PixelCanvas meter();
    static PixelCanvas vu();
    static PixelCanvas background();

    static constexpr int kVuFrames = 60;
};
