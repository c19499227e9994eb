#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Closed forms of what a voice plays, in double precision, for checking voices against.

// The interpolation kernels of quality 0 .. 2 at fraction f; x1 itself at f = 0.
inline double kernelReference (int quality, double f, double x0, double x1, double x2, double x3)
{
    if (quality < 0 || quality > 2)
        return 0.0;
    if (f == 0.0)
        return x1;
    switch (quality)
    {
        case 0:
            return x1 + (x2 - x1) * f;
        case 1:
        {
            const double c1 = 0.5 * (x2 - x0);
            const double c2 = x0 - 2.5 * x1 + 2.0 * x2 - 0.5 * x3;
            const double c3 = 0.5 * (x3 - x0) + 1.5 * (x1 - x2);
            return ((c3 * f + c2) * f + c1) * f + x1;
        }
        case 2:
        {
            const double z = f - 0.5;
            const double e1 = x1 + x2, o1 = x2 - x1, e2 = x0 + x3, o2 = x3 - x0;
            const double c0 = 0.45868972 * e1 + 0.04131402 * e2;
            const double c1 = 0.48068026 * o1 + 0.17577925 * o2;
            const double c2 = -0.246185 * e1 + 0.24614027 * e2;
            const double c3 = -0.36030924 * o1 + 0.10174986 * o2;
            return ((c3 * z + c2) * z + c1) * z + c0;
        }
        default:
            return 0.0;
    }
}

// A zone's sample heard in playback order: from `start` through the loop, 0 before the first
// frame of the note and past the sample's last frame; a streamed loop faded into the L
// frames before its start.
struct PlaybackReference
{
    std::vector<double> left, right; // per file frame
    int64_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    bool looping = false;
    int64_t crossfade = 0; // L; 0 without crossfade

    int64_t fileFrame (int64_t j) const
    {
        const int64_t f = start + j;
        if (!looping || f < loopEnd)
            return f;
        return loopStart + (f - loopEnd) % (loopEnd - loopStart);
    }

    double sample (int64_t file, int channel) const
    {
        const auto& values = channel == 0 ? left : right;
        if (file < 0 || file >= int64_t (values.size()))
            return 0.0;
        double v = values[size_t (file)];
        if (looping && crossfade > 0)
        {
            const int64_t c = std::min (crossfade, loopEnd - loopStart);
            const int64_t d = loopEnd - file;
            if (d >= 1 && d <= c)
            {
                const double w = double (float (c - d) / float (c));
                const double source = loopStart >= crossfade ? values[size_t (loopStart - d)] : 0.0;
                v = v * (1.0 - w) + source * w;
            }
        }
        return v;
    }

    double playback (int64_t j, int channel) const { return j < 0 ? 0.0 : sample (fileFrame (j), channel); }

    // Output of a voice whose envelope and gains are 1, at a constant rate that positions
    // hold exactly; stops where the voice stops (its position reaching `end`).
    std::vector<double> output (int quality, double rate, int frames, int channel) const
    {
        std::vector<double> out;
        for (int k = 0; k < frames; ++k)
        {
            const double p = double (k) * rate;
            const auto j = int64_t (p);
            const double f = double (float (p - double (j)));
            const auto next = int64_t (double (k + 1) * rate);
            if (!looping && fileFrame (next) >= end)
                break;
            out.push_back (kernelReference (quality, f, playback (j - 1, channel), playback (j, channel),
                                            playback (j + 1, channel), playback (j + 2, channel)));
        }
        return out;
    }
};
