#include "audiofft/R4Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using audiofft::R4Fft;

constexpr std::size_t kNaiveLimit = 8192; // full naive DFT up to here, sampled bins above
constexpr int kSampledPoints = 64;

// e^(2 pi i (t mod n) / n) as the product of two tables of about sqrt(n) angles each, every
// entry computed from its own angle: t = high * fine.size() + low.
class UnitCircle
{
public:
    explicit UnitCircle (std::size_t n) : size (n)
    {
        lowBits = std::countr_zero (n) / 2;
        fine = angles (std::size_t{1} << lowBits, 1);
        coarse = angles (n >> lowBits, std::size_t{1} << lowBits);
    }

    std::complex<double> at (std::size_t t) const noexcept
    {
        t &= size - 1;
        return coarse[t >> lowBits] * fine[t & (fine.size() - 1)];
    }

private:
    std::vector<std::complex<double>> angles (std::size_t count, std::size_t step) const
    {
        std::vector<std::complex<double>> table (count);
        for (std::size_t i = 0; i < count; ++i)
            table[i] = std::polar (1.0, 2.0 * std::numbers::pi * static_cast<double> (i * step) /
                                            static_cast<double> (size));
        return table;
    }

    std::size_t size;
    int lowBits = 0;
    std::vector<std::complex<double>> fine, coarse;
};

// a = sum of x[t] c[t], b = sum of x[t] s[t], t < count, two terms at a time: the reference
// sums take most of this test's time, under the sanitizers most of all.
void dotProducts (const double* x, const double* c, const double* s, std::size_t count, double& a, double& b)
{
    // Unaligned, and allowed to alias the doubles it is read from.
    using Two = double __attribute__ ((vector_size (16), aligned (8), may_alias));
    auto load = [] (const double* p) { return *reinterpret_cast<const Two*> (p); };
    Two sumA{}, sumB{};
    std::size_t t = 0;
    for (; t + 2 <= count; t += 2)
    {
        const Two xt = load (x + t);
        sumA += xt * load (c + t);
        sumB += xt * load (s + t);
    }
    a = sumA[0] + sumA[1];
    b = sumB[0] + sumB[1];
    for (; t < count; ++t)
    {
        a += x[t] * c[t];
        b += x[t] * s[t];
    }
}

// For each q: the sum over t < count of (vr[t] + i vi[t]) e^(2 pi i (t q mod n) / n), vi
// empty for real v. The terms go in rows whose twiddles are tabulated once per q, so the
// inner loop is a dot product, and a batch of q visits each row while it is in cache.
std::vector<std::complex<double>> rotatingSums (const UnitCircle& circle, const std::vector<double>& vr,
                                                const std::vector<double>& vi, std::size_t count,
                                                const std::vector<std::size_t>& qs)
{
    constexpr std::size_t kRow = 256, kBatch = 64;
    std::vector<std::complex<double>> sums (qs.size());
    std::vector<double> wr (kBatch * kRow), wi (kBatch * kRow);

    for (std::size_t first = 0; first < qs.size(); first += kBatch)
    {
        const std::size_t batch = std::min (kBatch, qs.size() - first);
        for (std::size_t b = 0; b < batch; ++b)
            for (std::size_t low = 0; low < kRow; ++low)
            {
                const auto w = circle.at (low * qs[first + b]);
                wr[b * kRow + low] = w.real();
                wi[b * kRow + low] = w.imag();
            }

        for (std::size_t start = 0; start < count; start += kRow)
        {
            const std::size_t terms = std::min (kRow, count - start);
            const double* xr = vr.data() + start;
            const double* xi = vi.empty() ? nullptr : vi.data() + start;
            for (std::size_t b = 0; b < batch; ++b)
            {
                const double* cr = wr.data() + b * kRow;
                const double* ci = wi.data() + b * kRow;
                double sr = 0.0, si = 0.0, ur = 0.0, ui = 0.0;
                dotProducts (xr, cr, ci, terms, sr, si);
                if (xi != nullptr)
                    dotProducts (xi, ci, cr, terms, ur, ui);
                sr -= ur;
                si += ui;
                sums[first + b] += circle.at (start * qs[first + b]) * std::complex<double> (sr, si);
            }
        }
    }
    return sums;
}

// X[k] = sum of x[j] e^(-2 pi i jk / n) = sum of x[j] e^(2 pi i j (n - k) / n).
std::vector<std::complex<double>> naiveBins (const std::vector<double>& x, const UnitCircle& circle,
                                             const std::vector<std::size_t>& bins)
{
    std::vector<std::size_t> qs;
    for (const std::size_t k : bins)
        qs.push_back (x.size() - k);
    return rotatingSums (circle, x, {}, x.size(), qs);
}

// x[j] = (1/n) sum over all n bins of X[k] e^(2 pi i jk / n), the upper bins being the
// conjugates of the lower ones and the imaginary parts of bins 0 and n/2 taken as 0:
// (X[0] + (-1)^j X[n/2] + 2 Re sum over 0 < k < n/2 of X[k] e^(2 pi i jk / n)) / n.
std::vector<double> naiveSamples (std::vector<double> re, std::vector<double> im, const UnitCircle& circle,
                                  const std::vector<std::size_t>& samples)
{
    const std::size_t half = re.size() - 1;
    const double dc = re[0], nyquist = re[half];
    re[0] = 0.0, im[0] = 0.0; // k = 0 and k = n/2 outside the sum
    const auto sums = rotatingSums (circle, re, im, half, samples);
    std::vector<double> x;
    for (std::size_t s = 0; s < samples.size(); ++s)
    {
        const double alternating = (samples[s] % 2 == 0) ? nyquist : -nyquist;
        x.push_back ((dc + alternating + 2.0 * sums[s].real()) / static_cast<double> (2 * half));
    }
    return x;
}

double toleranceFor (std::size_t n, double peak)
{
    return 4.0 * std::ldexp (1.0, -23) * std::log2 (static_cast<double> (n)) * peak;
}

// The inputs of one size and the reference outputs at the checked bins and samples, computed
// once and used on the way up and on the way down.
struct SizeCase
{
    std::vector<float> signal;
    std::vector<float> specRe, specIm; // input of ifft, garbage in im[0] and im[n/2]
    std::vector<std::size_t> bins, samples;
    std::vector<std::complex<double>> expectedBins;
    std::vector<double> expectedSamples;
    double binPeak = 0.0, samplePeak = 0.0, signalPeak = 0.0;
};

SizeCase makeCase (std::size_t n, std::mt19937& rng)
{
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    SizeCase c;
    c.signal.resize (n);
    for (auto& v : c.signal)
        v = value (rng);
    c.specRe.resize (n / 2 + 1);
    c.specIm.resize (n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        c.specRe[k] = value (rng);
        c.specIm[k] = value (rng);
    }
    c.specIm[0] = std::numeric_limits<float>::quiet_NaN();
    c.specIm[n / 2] = -7.0e20f;

    if (n <= kNaiveLimit)
    {
        for (std::size_t k = 0; k <= n / 2; ++k)
            c.bins.push_back (k);
        for (std::size_t j = 0; j < n; ++j)
            c.samples.push_back (j);
    }
    else
    {
        std::uniform_int_distribution<std::size_t> bin (0, n / 2), sample (0, n - 1);
        for (int i = 0; i < kSampledPoints; ++i)
        {
            c.bins.push_back (bin (rng));
            c.samples.push_back (sample (rng));
        }
    }

    const UnitCircle circle (n);
    c.expectedBins = naiveBins (std::vector<double> (c.signal.begin(), c.signal.end()), circle, c.bins);
    c.expectedSamples =
        naiveSamples (std::vector<double> (c.specRe.begin(), c.specRe.end()),
                      std::vector<double> (c.specIm.begin(), c.specIm.end()), circle, c.samples);
    for (const auto& x : c.expectedBins)
        c.binPeak = std::max (c.binPeak, std::abs (x));
    for (const double x : c.expectedSamples)
        c.samplePeak = std::max (c.samplePeak, std::abs (x));
    for (const float v : c.signal)
        c.signalPeak = std::max (c.signalPeak, static_cast<double> (std::abs (v)));
    return c;
}

void checkSize (R4Fft& fft, std::size_t n, const SizeCase& c)
{
    SCOPED_TRACE ("n = " + std::to_string (n));
    fft.init (n);
    ASSERT_EQ (fft.getSize(), n);

    std::vector<float> re (n / 2 + 1), im (n / 2 + 1), out (n);
    fft.fft (c.signal.data(), re.data(), im.data());
    const double binTolerance = toleranceFor (n, c.binPeak);
    for (std::size_t i = 0; i < c.bins.size(); ++i)
    {
        const std::size_t k = c.bins[i];
        ASSERT_NEAR (re[k], c.expectedBins[i].real(), binTolerance) << "bin " << k;
        ASSERT_NEAR (im[k], c.expectedBins[i].imag(), binTolerance) << "bin " << k;
    }
    EXPECT_EQ (im[0], 0.0f);
    EXPECT_EQ (im[n / 2], 0.0f);

    // Round trip on the same arrays.
    fft.ifft (out.data(), re.data(), im.data());
    const double roundTripTolerance = toleranceFor (n, c.signalPeak);
    for (std::size_t j = 0; j < n; ++j)
        ASSERT_NEAR (out[j], c.signal[j], roundTripTolerance) << "sample " << j;

    fft.ifft (out.data(), c.specRe.data(), c.specIm.data());
    const double sampleTolerance = toleranceFor (n, c.samplePeak);
    for (std::size_t i = 0; i < c.samples.size(); ++i)
    {
        const std::size_t j = c.samples[i];
        ASSERT_NEAR (out[j], c.expectedSamples[i], sampleTolerance) << "sample " << j;
    }
}

// Four-lane vectors where the processor has them, then the two-lane code every x86-64 runs.
class WideVectors
{
public:
    explicit WideVectors (bool allowed) { R4Fft::allowWideVectors (allowed); }
    ~WideVectors() { R4Fft::allowWideVectors (true); }
};

TEST (R4Fft, MatchesNaiveDftAtEverySizeUpAndThenDown)
{
    std::mt19937 rng (20240611);
    std::map<std::size_t, SizeCase> cases;
    for (std::size_t n = 2; n <= R4Fft::kMaxSize; n *= 2)
        cases.emplace (n, makeCase (n, rng));

    for (const bool wide : {true, false})
    {
        SCOPED_TRACE (wide ? "wide vectors where available" : "two lanes");
        const WideVectors lanes (wide);
        R4Fft fft;
        for (auto it = cases.begin(); it != cases.end(); ++it)
            checkSize (fft, it->first, it->second);
        for (auto it = cases.rbegin(); it != cases.rend(); ++it)
            checkSize (fft, it->first, it->second);
    }
}

TEST (R4Fft, ClosedFormSpectra)
{
    for (const std::size_t n : {4u, 8u, 16u, 64u, 512u})
    {
        SCOPED_TRACE ("n = " + std::to_string (n));
        R4Fft fft;
        fft.init (n);
        const double tolerance = toleranceFor (n, static_cast<double> (n));
        std::vector<float> x (n), re (n / 2 + 1), im (n / 2 + 1);

        // {input sample j, bin k} -> {expected re, expected im}
        struct Case
        {
            const char* name;
            std::function<double (std::size_t)> input;
            std::function<std::complex<double> (std::size_t)> spectrum;
        };
        const double w = 2.0 * std::numbers::pi / static_cast<double> (n);
        const double nd = static_cast<double> (n);
        const Case cases[] = {
            {"unit impulse", [] (std::size_t j) { return j == 0 ? 1.0 : 0.0; },
             [] (std::size_t) { return std::complex<double> (1.0, 0.0); }},
            {"constant", [] (std::size_t) { return 0.25; },
             [nd] (std::size_t k) { return std::complex<double> (k == 0 ? 0.25 * nd : 0.0, 0.0); }},
            {"cosine", [w] (std::size_t j) { return std::cos (w * static_cast<double> (j)); },
             [nd] (std::size_t k) { return std::complex<double> (k == 1 ? nd / 2 : 0.0, 0.0); }},
            {"sine", [w] (std::size_t j) { return std::sin (w * static_cast<double> (j)); },
             [nd] (std::size_t k) { return std::complex<double> (0.0, k == 1 ? -nd / 2 : 0.0); }},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            for (std::size_t j = 0; j < n; ++j)
                x[j] = static_cast<float> (c.input (j));
            fft.fft (x.data(), re.data(), im.data());
            for (std::size_t k = 0; k <= n / 2; ++k)
            {
                EXPECT_NEAR (re[k], c.spectrum (k).real(), tolerance) << "bin " << k;
                EXPECT_NEAR (im[k], c.spectrum (k).imag(), tolerance) << "bin " << k;
            }
        }
    }
}

// A size the tables cannot serve used to index outside them; now it empties the object.
TEST (R4Fft, UnsupportedSizeEmptiesTheTransformAndItTouchesNothing)
{
    constexpr float kSentinel = -12345.0f;
    for (const std::size_t bad : {std::size_t{1}, std::size_t{3}, std::size_t{1000}, R4Fft::kMaxSize * 2,
                                  std::numeric_limits<std::size_t>::max()})
    {
        SCOPED_TRACE ("size " + std::to_string (bad));
        R4Fft fft;
        fft.init (64);
        fft.init (bad);
        EXPECT_EQ (fft.getSize(), 0u);

        std::vector<float> x (8, kSentinel), re (8, kSentinel), im (8, kSentinel);
        fft.fft (x.data(), re.data(), im.data());
        fft.ifft (x.data(), re.data(), im.data());
        for (const auto* v : {&x, &re, &im})
            EXPECT_TRUE (std::all_of (v->begin(), v->end(), [] (float s) { return s == kSentinel; }));

        // And a valid size afterwards works again.
        fft.init (8);
        std::fill (x.begin(), x.end(), 1.0f);
        fft.fft (x.data(), re.data(), im.data());
        EXPECT_FLOAT_EQ (re[0], 8.0f);
    }
}

TEST (R4Fft, EmptyTransformTouchesNothing)
{
    R4Fft fft;
    float sentinel = 3.0f;
    fft.fft (&sentinel, &sentinel, &sentinel);
    fft.ifft (&sentinel, &sentinel, &sentinel);
    fft.init (16);
    fft.init (0);
    fft.fft (&sentinel, &sentinel, &sentinel);
    fft.ifft (&sentinel, &sentinel, &sentinel);
    EXPECT_EQ (sentinel, 3.0f);
    EXPECT_EQ (fft.getSize(), 0u);
}

} // namespace
