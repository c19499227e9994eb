#pragma once

// The transform kernels of R4Fft, for R4Fft.cpp only: templates over the vector width, so
// that one source serves the two-lane code and the four-lane (AVX2) code.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace audiofft::kernels
{

// The loops below work on several values of k at once through the compiler's vector types:
// two doubles (SSE2, on every x86-64) or, where the processor has AVX2 and FMA, four.
using V2 = double __attribute__ ((vector_size (16)));
using V4 = double __attribute__ ((vector_size (32)));
using F2 = float __attribute__ ((vector_size (8)));
using F4 = float __attribute__ ((vector_size (16)));

template <class V>
struct Lanes;
template <>
struct Lanes<V2>
{
    static constexpr std::size_t count = 2;
    using Floats = F2;
};
template <>
struct Lanes<V4>
{
    static constexpr std::size_t count = 4;
    using Floats = F4;
};

// Everything below is forced inline, so that inside the AVX entry points at the end every
// loop is compiled for AVX. Vectors travel by reference only: a 32-byte vector passed by
// value would take a calling convention of its own in code built without AVX.
#define R4FFT_INLINE [[gnu::always_inline]] inline

template <class V>
R4FFT_INLINE void load (V& v, const double* p) noexcept
{
    std::memcpy (&v, p, sizeof v);
}

template <class V>
R4FFT_INLINE void store (double* p, const V& v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

template <class V>
R4FFT_INLINE void loadFloats (V& v, const float* p) noexcept
{
    typename Lanes<V>::Floats f;
    std::memcpy (&f, p, sizeof f);
    v = __builtin_convertvector(f, V);
}

template <class V>
R4FFT_INLINE void storeFloats (float* p, const V& v) noexcept
{
    const auto f = __builtin_convertvector(v, typename Lanes<V>::Floats);
    std::memcpy (p, &f, sizeof f);
}

template <class V>
R4FFT_INLINE void reverse (V& v) noexcept
{
    if constexpr (Lanes<V>::count == 2)
        v = __builtin_shufflevector (v, v, 1, 0);
    else
        v = __builtin_shufflevector (v, v, 3, 2, 1, 0);
}

// (a0, b0) and (a1, b1); with four lanes the same within each half: (a0, b0, a2, b2) and
// (a1, b1, a3, b3). One instruction each.
template <class V>
R4FFT_INLINE void unpackLow (V& out, const V& a, const V& b) noexcept
{
    if constexpr (Lanes<V>::count == 2)
        out = __builtin_shufflevector (a, b, 0, 2);
    else
        out = __builtin_shufflevector (a, b, 0, 4, 2, 6);
}

template <class V>
R4FFT_INLINE void unpackHigh (V& out, const V& a, const V& b) noexcept
{
    if constexpr (Lanes<V>::count == 2)
        out = __builtin_shufflevector (a, b, 1, 3);
    else
        out = __builtin_shufflevector (a, b, 1, 5, 3, 7);
}

// Between four vectors y[q], whose lane j belongs to row j, and the rows: four contiguous
// values y[0][j] .. y[3][j] at base + j * rowStride.
template <class V>
R4FFT_INLINE void storeRows (const V (&y)[4], double* base, std::size_t rowStride) noexcept
{
    V u0, u1, u2, u3;
    unpackLow (u0, y[0], y[1]), unpackHigh (u1, y[0], y[1]);
    unpackLow (u2, y[2], y[3]), unpackHigh (u3, y[2], y[3]);
    if constexpr (Lanes<V>::count == 2)
    {
        store (base, u0), store (base + 2, u2);
        store (base + rowStride, u1), store (base + rowStride + 2, u3);
    }
    else
    {
        const V r0 = __builtin_shufflevector (u0, u2, 0, 1, 4, 5);
        const V r1 = __builtin_shufflevector (u1, u3, 0, 1, 4, 5);
        const V r2 = __builtin_shufflevector (u0, u2, 2, 3, 6, 7);
        const V r3 = __builtin_shufflevector (u1, u3, 2, 3, 6, 7);
        store (base, r0), store (base + rowStride, r1);
        store (base + 2 * rowStride, r2), store (base + 3 * rowStride, r3);
    }
}

template <class V>
R4FFT_INLINE void loadRows (V (&y)[4], const double* base, std::size_t rowStride) noexcept
{
    if constexpr (Lanes<V>::count == 2)
    {
        V r0a, r0b, r1a, r1b;
        load (r0a, base), load (r0b, base + 2), load (r1a, base + rowStride),
            load (r1b, base + rowStride + 2);
        unpackLow (y[0], r0a, r1a), unpackHigh (y[1], r0a, r1a);
        unpackLow (y[2], r0b, r1b), unpackHigh (y[3], r0b, r1b);
    }
    else
    {
        V r0, r1, r2, r3, u0, u1, u2, u3;
        load (r0, base), load (r1, base + rowStride), load (r2, base + 2 * rowStride);
        load (r3, base + 3 * rowStride);
        unpackLow (u0, r0, r1), unpackHigh (u1, r0, r1);
        unpackLow (u2, r2, r3), unpackHigh (u3, r2, r3);
        y[0] = __builtin_shufflevector (u0, u2, 0, 1, 4, 5);
        y[1] = __builtin_shufflevector (u1, u3, 0, 1, 4, 5);
        y[2] = __builtin_shufflevector (u0, u2, 2, 3, 6, 7);
        y[3] = __builtin_shufflevector (u1, u3, 2, 3, 6, 7);
    }
}

// What the transforms read of an initialised R4Fft.
struct Plan
{
    std::size_t n;
    const int32_t* reversed; // bit reversals of half the group index
    const double* cosines;   // cos(2 pi j / m), j < m/4; then the sines
    const double* sines;
    const double* splitCosines; // cos(2 pi k / n), k < n/4
    double* work;               // m real parts, then m imaginary parts
};

// Twiddles are gathered for this many butterflies at a time and then applied to every group
// of the pass, so early passes gather each one once and late passes stay cache friendly.
constexpr std::size_t kChunk = 64;

struct TwiddleChunk
{
    double c1[kChunk], s1[kChunk], c2[kChunk], s2[kChunk], c3[kChunk], s3[kChunk];
};

// c[k], s[k] = cos, sin of 2 pi (first + k) step / m, for angles below 3 pi / 2, from the
// table's first quadrant, one loop per quadrant.
R4FFT_INLINE void gatherTwiddles (const Plan& plan, std::size_t first, std::size_t count, std::size_t step,
                                  double* c, double* s) noexcept
{
    const std::size_t quarter = plan.n / 8;
    // k from here on has its angle in the next quadrant
    const std::size_t end0 = std::clamp ((quarter + step - 1) / step, first, first + count) - first;
    const std::size_t end1 = std::clamp ((2 * quarter + step - 1) / step, first, first + count) - first;

    if (step == 1)
    {
        std::copy_n (plan.cosines + first, end0, c);
        std::copy_n (plan.sines + first, end0, s);
    }
    else
    {
        for (std::size_t k = 0; k < end0; ++k)
        {
            const std::size_t j = (first + k) * step;
            c[k] = plan.cosines[j];
            s[k] = plan.sines[j];
        }
    }
    for (std::size_t k = end0; k < end1; ++k) // + pi/2
    {
        const std::size_t j = (first + k) * step - quarter;
        c[k] = -plan.sines[j];
        s[k] = plan.cosines[j];
    }
    for (std::size_t k = end1; k < count; ++k) // + pi
    {
        const std::size_t j = (first + k) * step - 2 * quarter;
        c[k] = -plan.cosines[j];
        s[k] = -plan.sines[j];
    }
}

// The four quarters of one radix-4 group, split into real and imaginary parts.
struct Quarters
{
    double* r0;
    double* r1;
    double* r2;
    double* r3;
    double* i0;
    double* i1;
    double* i2;
    double* i3;
};

// Decimation in time, sign -1 (the conjugates of the gathered twiddles). After the
// bit-reversed load the quarters hold the transforms of the samples whose index is 0, 2, 1
// and 3 modulo 4, in that order.
template <class V>
R4FFT_INLINE void timeButterflies (const Quarters& q, const TwiddleChunk& w, std::size_t count) noexcept
{
    for (std::size_t k = 0; k < count; k += Lanes<V>::count)
    {
        V x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i, c1, s1, c2, s2, c3, s3;
        load (x0r, q.r0 + k), load (x0i, q.i0 + k), load (x1r, q.r1 + k), load (x1i, q.i1 + k);
        load (x2r, q.r2 + k), load (x2i, q.i2 + k), load (x3r, q.r3 + k), load (x3i, q.i3 + k);
        load (c1, w.c1 + k), load (s1, w.s1 + k), load (c2, w.c2 + k), load (s2, w.s2 + k);
        load (c3, w.c3 + k), load (s3, w.s3 + k);

        const V t1r = c1 * x2r + s1 * x2i, t1i = c1 * x2i - s1 * x2r;
        const V t2r = c2 * x1r + s2 * x1i, t2i = c2 * x1i - s2 * x1r;
        const V t3r = c3 * x3r + s3 * x3i, t3i = c3 * x3i - s3 * x3r;

        const V ar = x0r + t2r, ai = x0i + t2i;
        const V br = x0r - t2r, bi = x0i - t2i;
        const V cr = t1r + t3r, ci = t1i + t3i;
        const V dr = t1i - t3i, di = t3r - t1r; // -i (T1 - T3)

        const V y0r = ar + cr, y0i = ai + ci, y1r = br + dr, y1i = bi + di;
        const V y2r = ar - cr, y2i = ai - ci, y3r = br - dr, y3i = bi - di;
        store (q.r0 + k, y0r), store (q.i0 + k, y0i), store (q.r1 + k, y1r), store (q.i1 + k, y1i);
        store (q.r2 + k, y2r), store (q.i2 + k, y2i), store (q.r3 + k, y3r), store (q.i3 + k, y3i);
    }
}

// Decimation in frequency, sign +1: the mirror of timeButterflies.
template <class V>
R4FFT_INLINE void frequencyButterflies (const Quarters& q, const TwiddleChunk& w, std::size_t count) noexcept
{
    for (std::size_t k = 0; k < count; k += Lanes<V>::count)
    {
        V x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i, c1, s1, c2, s2, c3, s3;
        load (x0r, q.r0 + k), load (x0i, q.i0 + k), load (x1r, q.r1 + k), load (x1i, q.i1 + k);
        load (x2r, q.r2 + k), load (x2i, q.i2 + k), load (x3r, q.r3 + k), load (x3i, q.i3 + k);
        load (c1, w.c1 + k), load (s1, w.s1 + k), load (c2, w.c2 + k), load (s2, w.s2 + k);
        load (c3, w.c3 + k), load (s3, w.s3 + k);

        const V ar = x0r + x2r, ai = x0i + x2i;
        const V br = x0r - x2r, bi = x0i - x2i;
        const V cr = x1r + x3r, ci = x1i + x3i;
        const V dr = x3i - x1i, di = x1r - x3r; // i (a1 - a3)

        const V y0r = ar + cr, y0i = ai + ci;
        const V y1r = br + dr, y1i = bi + di;
        const V y2r = ar - cr, y2i = ai - ci;
        const V y3r = br - dr, y3i = bi - di;

        const V z1r = c2 * y2r - s2 * y2i, z1i = c2 * y2i + s2 * y2r;
        const V z2r = c1 * y1r - s1 * y1i, z2i = c1 * y1i + s1 * y1r;
        const V z3r = c3 * y3r - s3 * y3i, z3i = c3 * y3i + s3 * y3r;
        store (q.r0 + k, y0r), store (q.i0 + k, y0i), store (q.r1 + k, z1r), store (q.i1 + k, z1i);
        store (q.r2 + k, z2r), store (q.i2 + k, z2i), store (q.r3 + k, z3r), store (q.i3 + k, z3i);
    }
}

// Groups of 4 * span values; the twiddles of quarter q are w^(qk), w = e^(sign 2 pi i / (4 span)).
// Forward: decimation in time, sign -1; inverse: decimation in frequency, sign +1.
template <class V, bool forward>
R4FFT_INLINE void radix4Pass (const Plan& plan, std::size_t span) noexcept
{
    const std::size_t m = plan.n / 2;
    double* zr = plan.work;
    double* zi = zr + m;
    const std::size_t tableStep = m / (4 * span);
    TwiddleChunk w;

    for (std::size_t k0 = 0; k0 < span; k0 += kChunk)
    {
        const std::size_t count = std::min (kChunk, span - k0);
        gatherTwiddles (plan, k0, count, tableStep, w.c1, w.s1);
        gatherTwiddles (plan, k0, count, 2 * tableStep, w.c2, w.s2);
        gatherTwiddles (plan, k0, count, 3 * tableStep, w.c3, w.s3);

        for (std::size_t g = k0; g < m; g += 4 * span)
        {
            const Quarters q{zr + g, zr + g + span, zr + g + 2 * span, zr + g + 3 * span,
                             zi + g, zi + g + span, zi + g + 2 * span, zi + g + 3 * span};
            if constexpr (forward)
                timeButterflies<V> (q, w, count);
            else
                frequencyButterflies<V> (q, w, count);
        }
    }
}

// count butterflies between a and b = a + m/2, with w^k = (c[k], s[k]), or, when rotated,
// (-s[k], c[k]) (a quarter turn further).
template <class V, bool forward, bool rotated>
R4FFT_INLINE void radix2Butterflies (double* ar, double* ai, double* br, double* bi, const double* cosines,
                                     const double* sines, std::size_t count) noexcept
{
    for (std::size_t k = 0; k < count; k += Lanes<V>::count)
    {
        V c, s, xr, xi, yr, yi;
        if constexpr (rotated)
        {
            load (s, cosines + k), load (c, sines + k);
            c = -c;
        }
        else
        {
            load (c, cosines + k), load (s, sines + k);
        }
        load (xr, ar + k), load (xi, ai + k), load (yr, br + k), load (yi, bi + k);
        if constexpr (forward) // conj(w) b
        {
            const V tr = c * yr + s * yi, ti = c * yi - s * yr;
            const V sumR = xr + tr, sumI = xi + ti, diffR = xr - tr, diffI = xi - ti;
            store (ar + k, sumR), store (ai + k, sumI), store (br + k, diffR), store (bi + k, diffI);
        }
        else // w (a - b)
        {
            const V sumR = xr + yr, sumI = xi + yi, dr = xr - yr, di = xi - yi;
            const V tr = c * dr - s * di, ti = c * di + s * dr;
            store (ar + k, sumR), store (ai + k, sumI), store (br + k, tr), store (bi + k, ti);
        }
    }
}

// The radix-2 pass of an odd log2 m: the last pass of the forward, the first of the inverse.
// Its twiddles are the table itself: the first quadrant for k < m/4, the second after it.
template <class V, bool forward>
R4FFT_INLINE void radix2Pass (const Plan& plan) noexcept
{
    const std::size_t half = plan.n / 4;
    const std::size_t quarter = half / 2;
    double* ar = plan.work;
    double* ai = ar + 2 * half;
    double* br = ar + half;
    double* bi = ai + half;

    if (quarter >= Lanes<V>::count)
    {
        radix2Butterflies<V, forward, false> (ar, ai, br, bi, plan.cosines, plan.sines, quarter);
        radix2Butterflies<V, forward, true> (ar + quarter, ai + quarter, br + quarter, bi + quarter,
                                             plan.cosines, plan.sines, quarter);
    }
    else // m = 8 with four lanes
    {
        TwiddleChunk w;
        gatherTwiddles (plan, 0, half, 1, w.c1, w.s1);
        radix2Butterflies<V, forward, false> (ar, ai, br, bi, w.c1, w.s1, half);
    }
}

R4FFT_INLINE std::size_t reversedGroup (const Plan& plan, std::size_t group) noexcept
{
    // group = (high, middle bit if the width is odd, low); reversed = (rev low, middle, rev high).
    const int bits = std::countr_zero (plan.n) - 3; // log2(m/4)
    const int halfBits = bits / 2;
    const std::size_t low = group & ((std::size_t{1} << halfBits) - 1);
    const std::size_t rest = group >> halfBits;
    const std::size_t middle = (bits % 2 == 1) ? (rest & 1u) : 0;
    const std::size_t high = rest >> (bits % 2);
    return (static_cast<std::size_t> (plan.reversed[low]) << (bits - halfBits)) | (middle << halfBits) |
           static_cast<std::size_t> (plan.reversed[high]);
}

// The 4-point transform of the first pass, sign -1: y[q] = sum of x[rho] (-i)^(q rho).
template <class T>
R4FFT_INLINE void firstButterfly (const T (&xr)[4], const T (&xi)[4], T (&yr)[4], T (&yi)[4]) noexcept
{
    const T ar = xr[0] + xr[2], ai = xi[0] + xi[2];
    const T br = xr[0] - xr[2], bi = xi[0] - xi[2];
    const T cr = xr[1] + xr[3], ci = xi[1] + xi[3];
    const T dr = xi[1] - xi[3], di = xr[3] - xr[1];
    yr[0] = ar + cr, yi[0] = ai + ci;
    yr[1] = br + dr, yi[1] = bi + di;
    yr[2] = ar - cr, yi[2] = ai - ci;
    yr[3] = br - dr, yi[3] = bi - di;
}

// The 4-point transform of the last pass, sign +1, scaled.
template <class T>
R4FFT_INLINE void lastButterfly (const T (&xr)[4], const T (&xi)[4], T (&yr)[4], T (&yi)[4],
                                 double scale) noexcept
{
    const T ar = xr[0] + xr[2], ai = xi[0] + xi[2];
    const T br = xr[0] - xr[2], bi = xi[0] - xi[2];
    const T cr = xr[1] + xr[3], ci = xi[1] + xi[3];
    const T dr = xi[3] - xi[1], di = xr[1] - xr[3];
    yr[0] = (ar + cr) * scale, yi[0] = (ai + ci) * scale;
    yr[1] = (br + dr) * scale, yi[1] = (bi + di) * scale;
    yr[2] = (ar - cr) * scale, yi[2] = (ai - ci) * scale;
    yr[3] = (br - dr) * scale, yi[3] = (bi - di) * scale;
}

// The bit-reversed load fused with the first radix-4 pass (span 1, no twiddles): group g of
// the loaded order is the 4-point transform of z[r], z[r + m/4], z[r + m/2], z[r + 3m/4], r
// being g reversed. The groups g + j m/(4 L), j < L lanes, read L adjacent values of z
// (in bit-reversed lane order, which is what unpacking the interleaved floats gives).
template <class V>
R4FFT_INLINE void loadWithFirstPass (const Plan& plan, const float* input) noexcept
{
    constexpr std::size_t lanes = Lanes<V>::count;
    const std::size_t quarter = plan.n / 8;
    double* zr = plan.work;
    double* zi = zr + plan.n / 2;

    if (quarter < lanes)
    {
        for (std::size_t g = 0; g < quarter; ++g)
        {
            const float* y = input + 2 * reversedGroup (plan, g);
            double xr[4], xi[4], yr[4], yi[4];
            for (std::size_t rho = 0; rho < 4; ++rho)
                xr[rho] = y[2 * rho * quarter], xi[rho] = y[2 * rho * quarter + 1];
            firstButterfly (xr, xi, yr, yi);
            for (std::size_t q = 0; q < 4; ++q)
                zr[4 * g + q] = yr[q], zi[4 * g + q] = yi[q];
        }
        return;
    }

    const std::size_t laneStride = quarter / lanes;
    for (std::size_t g = 0; g < laneStride; ++g)
    {
        const float* y = input + 2 * reversedGroup (plan, g);
        V xr[4], xi[4], yr[4], yi[4];
        for (std::size_t rho = 0; rho < 4; ++rho)
        {
            V a, b;
            loadFloats (a, y + 2 * rho * quarter), loadFloats (b, y + 2 * rho * quarter + lanes);
            unpackLow (xr[rho], a, b), unpackHigh (xi[rho], a, b);
        }
        firstButterfly (xr, xi, yr, yi);
        storeRows (yr, zr + 4 * g, 4 * laneStride);
        storeRows (yi, zi + 4 * g, 4 * laneStride);
    }
}

// The last radix-4 pass of the inverse (span 1) fused with the bit-reversed store and the
// scale 2/n = 1/m: the mirror of loadWithFirstPass.
template <class V>
R4FFT_INLINE void storeWithLastPass (const Plan& plan, float* output) noexcept
{
    constexpr std::size_t lanes = Lanes<V>::count;
    const std::size_t quarter = plan.n / 8;
    const double* zr = plan.work;
    const double* zi = zr + plan.n / 2;
    const double scale = 2.0 / static_cast<double> (plan.n);

    if (quarter < lanes)
    {
        for (std::size_t g = 0; g < quarter; ++g)
        {
            float* y = output + 2 * reversedGroup (plan, g);
            double xr[4], xi[4], yr[4], yi[4];
            for (std::size_t q = 0; q < 4; ++q)
                xr[q] = zr[4 * g + q], xi[q] = zi[4 * g + q];
            lastButterfly (xr, xi, yr, yi, scale);
            for (std::size_t rho = 0; rho < 4; ++rho)
            {
                y[2 * rho * quarter] = static_cast<float> (yr[rho]);
                y[2 * rho * quarter + 1] = static_cast<float> (yi[rho]);
            }
        }
        return;
    }

    const std::size_t laneStride = quarter / lanes;
    for (std::size_t g = 0; g < laneStride; ++g)
    {
        float* y = output + 2 * reversedGroup (plan, g);
        V xr[4], xi[4], yr[4], yi[4];
        loadRows (xr, zr + 4 * g, 4 * laneStride);
        loadRows (xi, zi + 4 * g, 4 * laneStride);
        lastButterfly (xr, xi, yr, yi, scale);
        for (std::size_t rho = 0; rho < 4; ++rho)
        {
            V a, b;
            unpackLow (a, yr[rho], yi[rho]), unpackHigh (b, yr[rho], yi[rho]);
            storeFloats (y + 2 * rho * quarter, a), storeFloats (y + 2 * rho * quarter + lanes, b);
        }
    }
}

// z holds Z, the transform of z[r] = x[2r] + i x[2r+1]. With E and O the transforms of the
// even and odd samples of x, Z[k] = E[k] + i O[k] and conj Z[m-k] = E[k] - i O[k], and
// X[k] = E[k] + w^k O[k], w = e^(-2 pi i / n); X[m-k] = conj(E[k] - w^k O[k]).
// Lanes take bins k, k+1, ..., with the mirrored bins m-k, m-k-1, ... reversed into them.
template <class V>
R4FFT_INLINE void splitToSpectrum (const Plan& plan, float* re, float* im) noexcept
{
    constexpr std::size_t lanes = Lanes<V>::count;
    const std::size_t m = plan.n / 2;
    const double* zr = plan.work;
    const double* zi = zr + m;
    const double* cosines = plan.splitCosines;

    re[0] = static_cast<float> (zr[0] + zi[0]);
    re[m] = static_cast<float> (zr[0] - zi[0]);
    im[0] = 0.0f;
    im[m] = 0.0f;
    re[m / 2] = static_cast<float> (zr[m / 2]);
    im[m / 2] = static_cast<float> (-zi[m / 2]);

    std::size_t k = 1;
    for (; k + lanes <= m / 2; k += lanes)
    {
        const std::size_t h = m - k - (lanes - 1);
        V loR, loI, hiR, hiI, c, s;
        load (loR, zr + k), load (loI, zi + k), load (hiR, zr + h), load (hiI, zi + h);
        load (c, cosines + k), load (s, cosines + m / 2 - k - (lanes - 1)); // s: sin(2 pi k / n)
        reverse (hiR), reverse (hiI), reverse (s);

        const V er = (loR + hiR) * 0.5, ei = (loI - hiI) * 0.5;
        const V orr = (loI + hiI) * 0.5, oi = (hiR - loR) * 0.5;
        const V pr = c * orr + s * oi, pi = c * oi - s * orr;
        V xr = er + pr, xi = ei + pi, yr = er - pr, yi = pi - ei;
        reverse (yr), reverse (yi);
        storeFloats (re + k, xr), storeFloats (im + k, xi), storeFloats (re + h, yr),
            storeFloats (im + h, yi);
    }
    for (; k < m / 2; ++k)
    {
        const double c = cosines[k], s = cosines[m / 2 - k];
        const double er = 0.5 * (zr[k] + zr[m - k]), ei = 0.5 * (zi[k] - zi[m - k]);
        const double orr = 0.5 * (zi[k] + zi[m - k]), oi = 0.5 * (zr[m - k] - zr[k]);
        const double pr = c * orr + s * oi, pi = c * oi - s * orr;
        re[k] = static_cast<float> (er + pr);
        im[k] = static_cast<float> (ei + pi);
        re[m - k] = static_cast<float> (er - pr);
        im[m - k] = static_cast<float> (pi - ei);
    }
}

// The inverse of splitToSpectrum: E = (X[k] + conj X[m-k]) / 2, O = conj(w^k) (X[k] - conj
// X[m-k]) / 2, Z[k] = E + i O. im[0] and im[m] are not read.
template <class V>
R4FFT_INLINE void spectrumToSplit (const Plan& plan, const float* re, const float* im) noexcept
{
    constexpr std::size_t lanes = Lanes<V>::count;
    const std::size_t m = plan.n / 2;
    double* zr = plan.work;
    double* zi = zr + m;
    const double* cosines = plan.splitCosines;

    zr[0] = 0.5 * (static_cast<double> (re[0]) + re[m]);
    zi[0] = 0.5 * (static_cast<double> (re[0]) - re[m]);
    zr[m / 2] = re[m / 2];
    zi[m / 2] = -static_cast<double> (im[m / 2]);

    std::size_t k = 1;
    for (; k + lanes <= m / 2; k += lanes)
    {
        const std::size_t h = m - k - (lanes - 1);
        V loR, loI, hiR, hiI, c, s;
        loadFloats (loR, re + k), loadFloats (loI, im + k), loadFloats (hiR, re + h),
            loadFloats (hiI, im + h);
        load (c, cosines + k), load (s, cosines + m / 2 - k - (lanes - 1));
        reverse (hiR), reverse (hiI), reverse (s);

        const V er = (loR + hiR) * 0.5, ei = (loI - hiI) * 0.5;
        const V dr = (loR - hiR) * 0.5, di = (loI + hiI) * 0.5;
        const V qr = -(c * di + s * dr), qi = c * dr - s * di;
        V xr = er + qr, xi = ei + qi, yr = er - qr, yi = qi - ei;
        reverse (yr), reverse (yi);
        store (zr + k, xr), store (zi + k, xi), store (zr + h, yr), store (zi + h, yi);
    }
    for (; k < m / 2; ++k)
    {
        const double c = cosines[k], s = cosines[m / 2 - k];
        const double er = 0.5 * (static_cast<double> (re[k]) + re[m - k]);
        const double ei = 0.5 * (static_cast<double> (im[k]) - im[m - k]);
        const double dr = 0.5 * (static_cast<double> (re[k]) - re[m - k]);
        const double di = 0.5 * (static_cast<double> (im[k]) + im[m - k]);
        const double qr = -(c * di + s * dr), qi = c * dr - s * di;
        zr[k] = er + qr;
        zi[k] = ei + qi;
        zr[m - k] = er - qr;
        zi[m - k] = qi - ei;
    }
}

// n >= 4.
template <class V>
R4FFT_INLINE void forwardTransform (const Plan& plan, const float* input, float* re, float* im) noexcept
{
    const std::size_t m = plan.n / 2;
    if (m == 2)
    {
        double* z = plan.work; // zr[0], zr[1], zi[0], zi[1]
        z[0] = static_cast<double> (input[0]) + input[2];
        z[1] = static_cast<double> (input[0]) - input[2];
        z[2] = static_cast<double> (input[1]) + input[3];
        z[3] = static_cast<double> (input[1]) - input[3];
    }
    else
    {
        loadWithFirstPass<V> (plan, input);
        for (std::size_t span = 4; 4 * span <= m; span *= 4)
            radix4Pass<V, true> (plan, span);
        if (std::countr_zero (m) % 2 == 1)
            radix2Pass<V, true> (plan);
    }
    splitToSpectrum<V> (plan, re, im);
}

// n >= 4.
template <class V>
R4FFT_INLINE void inverseTransform (const Plan& plan, float* output, const float* re,
                                    const float* im) noexcept
{
    const std::size_t m = plan.n / 2;
    spectrumToSplit<V> (plan, re, im);

    if (m == 2)
    {
        const double* z = plan.work;
        output[0] = static_cast<float> (0.5 * (z[0] + z[1]));
        output[1] = static_cast<float> (0.5 * (z[2] + z[3]));
        output[2] = static_cast<float> (0.5 * (z[0] - z[1]));
        output[3] = static_cast<float> (0.5 * (z[2] - z[3]));
        return;
    }

    const bool oddLog = std::countr_zero (m) % 2 == 1;
    if (oddLog)
        radix2Pass<V, false> (plan);
    for (std::size_t span = oddLog ? m / 8 : m / 4; span >= 4; span /= 4)
        radix4Pass<V, false> (plan, span);
    storeWithLastPass<V> (plan, output);
}

#undef R4FFT_INLINE

} // namespace audiofft::kernels
