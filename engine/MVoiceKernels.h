#pragma once

#include <cstdint>
#include <type_traits>

// The voices' 4-point interpolation kernels, and the batch renderer that applies them to runs
// of frames. A kernel gets the four neighbours x0 .. x3 around a playback position (x1 the
// frame at it) and the fraction f in [0, 1); at f == 0 every kernel gives x1 exactly.
//
// One frame and a batch of frames give the same bits: the batch renderer does the single
// frame's arithmetic lane by lane, in the same order and without fused multiply-adds, so the
// wide (AVX2) and the portable path agree as well. Which one runs is decided once, when the
// library loads.
class MVoiceKernels
{
public:
    // Linear between x1 and x2.
    struct Linear
    {
        template <typename T>
        [[gnu::always_inline]] static void apply (T& out, const T& f, const T&, const T& x1, const T& x2,
                                                  const T&) noexcept
        {
            out = x1 + (x2 - x1) * f;
        }
    };

    // Catmull-Rom.
    struct Cubic
    {
        template <typename T>
        [[gnu::always_inline]] static void apply (T& out, const T& f, const T& x0, const T& x1, const T& x2,
                                                  const T& x3) noexcept
        {
            const T c1 = 0.5f * (x2 - x0);
            const T c2 = x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3;
            const T c3 = 0.5f * (x3 - x0) + 1.5f * (x1 - x2);
            out = ((c3 * f + c2) * f + c1) * f + x1;
        }
    };

    // Niemitalo's optimal 4-point, third-order polynomial for twice-oversampled data.
    struct Optimal
    {
        template <typename T>
        [[gnu::always_inline]] static void apply (T& out, const T& f, const T& x0, const T& x1, const T& x2,
                                                  const T& x3) noexcept
        {
            const T z = f - 0.5f;
            const T e1 = x1 + x2, o1 = x2 - x1;
            const T e2 = x0 + x3, o2 = x3 - x0;
            const T c0 = 0.45868972f * e1 + 0.04131402f * e2;
            const T c1 = 0.48068026f * o1 + 0.17577925f * o2;
            const T c2 = -0.246185f * e1 + 0.24614027f * e2;
            const T c3 = -0.36030924f * o1 + 0.10174986f * o2;
            out = ((c3 * z + c2) * z + c1) * z + c0;
        }
    };

    // Qualities outside 0 .. 2: silence, while envelope and position go on.
    struct Silent
    {
        template <typename T>
        [[gnu::always_inline]] static void apply (T& out, const T&, const T&, const T&, const T&,
                                                  const T&) noexcept
        {
            out = T{};
        }
    };

    // One kernel on neighbours x[0 .. 3].
    template <typename Kernel>
    static float interpolate (float f, const float* x) noexcept
    {
        if (f == 0.0f && !std::is_same_v<Kernel, Silent>)
            return x[1];
        float out;
        Kernel::apply (out, f, x[0], x[1], x[2], x[3]);
        return out;
    }

    // Frames whose four neighbours lie one after another in memory, gathered by a voice's run
    // and rendered together. An entry is output frame `frame`: its first neighbour frame, its
    // fraction, envelope level and gains; the output is float (double (kernel * level) * gain)
    // per channel.
    struct Entry
    {
        const void* neighbours;
        float fraction, level; // side by side: the wide path loads them together
        double gainLeft, gainRight;
        int32_t frame;
    };

    struct Batch
    {
        static constexpr int32_t kCapacity = 64;
        int32_t count = 0;
        Entry entries[kCapacity];
    };

    // Renders a batch into left and right (int16 samples read as value / 32768) and empties it.
    static void render (int32_t quality, bool int16, bool mono, Batch& batch, float* left,
                        float* right) noexcept;

    // Tests: false keeps the batch renderer on its portable path.
    static void setWideVectorsAllowed (bool allowed) noexcept;
};
