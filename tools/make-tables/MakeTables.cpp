// Writes the engine's built-in tables as C++ sources:
//   resources/TubeTable.cpp       the amplifier's tube transfer curve
//   resources/BuiltInImpulse.cpp  the loudspeaker-cabinet impulse response
//
// Build and run from the repository root:
//   g++ -std=c++20 -O2 tools/make-tables/MakeTables.cpp -o /tmp/make-tables
//   /tmp/make-tables resources
//
// The program checks every property the engine and its tests rely on and writes nothing
// when one fails.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using Complex = std::complex<double>;

constexpr double kPi = std::numbers::pi;

// ---------------------------------------------------------------------------------------
// Tube curve: odd, rising, saturating; tabulated at v = -5 .. +5 in steps of 0.001.

constexpr int kTubeEntries = 10'002;
constexpr int kTubeCentre = 5'001; // entry of v = 0

struct Knot
{
    double x, y;
};

// The curve's telling values for v >= 0; the negative half mirrors them.
constexpr std::array<Knot, 9> kTubeKnots{{
    {0.0, 0.0},
    {0.1, 0.0451},
    {0.5, 0.0962},
    {1.0, 0.1165},
    {2.0, 0.1359},
    {3.0, 0.1470},
    {4.0, 0.1548},
    {4.5, 0.1579},
    {5.0, 0.16073039},
}};
constexpr double kTubeSlopeAtZero = 0.5652;

// Piecewise-cubic Hermite through the knots with shape-preserving slopes (weighted harmonic
// means), so the curve is monotone and, since the data are concave, saturates smoothly.
class TubeCurve
{
public:
    TubeCurve()
    {
        const size_t n = kTubeKnots.size();
        std::vector<double> h (n - 1), delta (n - 1);
        for (size_t k = 0; k + 1 < n; ++k)
        {
            h[k] = kTubeKnots[k + 1].x - kTubeKnots[k].x;
            delta[k] = (kTubeKnots[k + 1].y - kTubeKnots[k].y) / h[k];
        }

        slopes.resize (n);
        slopes[0] = kTubeSlopeAtZero;
        // Zero curvature at the origin, as an odd curve that is smooth through 0 must have.
        slopes[1] = (6.0 * delta[0] - 4.0 * slopes[0]) / 2.0;
        for (size_t k = 2; k + 1 < n; ++k)
        {
            const double w1 = 2.0 * h[k] + h[k - 1];
            const double w2 = h[k] + 2.0 * h[k - 1];
            slopes[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k]);
        }
        const size_t last = n - 1;
        slopes[last] = ((2.0 * h[last - 1] + h[last - 2]) * delta[last - 1] - h[last - 1] * delta[last - 2]) /
                       (h[last - 1] + h[last - 2]);
    }

    double operator() (double v) const
    {
        const double sign = v < 0.0 ? -1.0 : 1.0;
        const double a = std::min (std::abs (v), kTubeKnots.back().x);

        size_t k = 0;
        while (k + 2 < kTubeKnots.size() && a > kTubeKnots[k + 1].x)
            ++k;

        const double h = kTubeKnots[k + 1].x - kTubeKnots[k].x;
        const double t = (a - kTubeKnots[k].x) / h;
        const double t2 = t * t, t3 = t2 * t;
        const double y = (2 * t3 - 3 * t2 + 1) * kTubeKnots[k].y + (t3 - 2 * t2 + t) * h * slopes[k] +
                         (-2 * t3 + 3 * t2) * kTubeKnots[k + 1].y + (t3 - t2) * h * slopes[k + 1];
        return sign * y;
    }

private:
    std::vector<double> slopes;
};

std::vector<float> makeTubeTable()
{
    const TubeCurve curve;
    std::vector<float> table (kTubeEntries, 0.0f);
    for (int j = 1; j < kTubeEntries; ++j)
        table[static_cast<size_t> (j)] = static_cast<float> (curve ((j - kTubeCentre) / 1000.0));
    return table;
}

bool checkTubeTable (const std::vector<float>& t)
{
    bool ok = t[0] == 0.0f && t[kTubeCentre] == 0.0f;
    for (int j = 1; j + 1 < kTubeEntries; ++j)
        ok = ok && t[static_cast<size_t> (j + 1)] > t[static_cast<size_t> (j)];
    for (int j = 1; j < kTubeEntries; ++j)
        ok = ok && t[static_cast<size_t> (j)] == -t[static_cast<size_t> (2 * kTubeCentre - j)];
    // Concave above 0 (saturating), allowing for single-precision rounding.
    for (int j = kTubeCentre + 1; j + 1 < kTubeEntries; ++j)
        ok = ok && double (t[size_t (j + 1)]) - 2.0 * t[size_t (j)] + double (t[size_t (j - 1)]) < 2e-8;
    for (const auto& knot : kTubeKnots)
        ok = ok &&
             std::abs (t[static_cast<size_t> (kTubeCentre + std::lround (knot.x * 1000))] - knot.y) < 1e-7;
    const double slope = (double (t[kTubeCentre + 1]) - double (t[kTubeCentre - 1])) / 0.002;
    ok = ok && std::abs (slope - kTubeSlopeAtZero) < 1e-4;
    if (!ok)
        std::fprintf (stderr, "tube table: a property failed\n");
    return ok;
}

// ---------------------------------------------------------------------------------------
// Cabinet impulse: 4,352 samples on the 16-bit grid; a short negative swing, the peak at
// index 16, then a decaying body whose magnitude response follows a guitar cabinet.

constexpr double kImpulseRate = 44'100.0;
constexpr int kImpulseEntries = 4'352;
constexpr int kImpulseLength = 4'274; // last non-zero sample at 4,273
constexpr int kPeakIndex = 16;
constexpr double kGrid = 32'768.0;
constexpr double kPeakValue = 32'364.0 / kGrid; // 0.98767
constexpr double kTargetSum = 0.1988;           // the response at 0 Hz
constexpr double kTargetEnergy = 15.595;        // sum of squares
constexpr size_t kFftSize = 16'384;
constexpr int kIterations = 800;
constexpr double kBodyLimit = 0.75;       // of the peak, so the peak stays the largest sample
constexpr double kBodyDecaySamples = 500; // envelope time constant of the body

// The magnitudes the response must meet (checked within 5% here).
constexpr std::array<Knot, 8> kResponse{{
    {100, 11.8},
    {500, 13.0},
    {1000, 10.4},
    {2000, 3.4},
    {3000, 9.0},
    {5000, 1.2},
    {8000, 1.05},
    {12000, 0.12},
}};

// The target magnitude, log-log interpolated: the response points plus the cabinet's
// low roll-off, its dips and bumps between them, and the fall above 12 kHz.
constexpr std::array<Knot, 20> kShape{{
    {5, 0.2},     {20, 0.6},    {40, 2.5},     {70, 8.0},     {100, 11.8},   {250, 13.5},   {500, 13.0},
    {1000, 10.4}, {1500, 5.5},  {2000, 3.4},   {2500, 6.5},   {3000, 9.0},   {3600, 6.0},   {5000, 1.2},
    {6500, 1.6},  {8000, 1.05}, {10000, 0.45}, {12000, 0.12}, {16000, 0.04}, {22050, 0.02},
}};

// `lift` raises the curve between its points (not at them) to reach the energy target.
double targetMagnitude (double f, double lift)
{
    if (f <= kShape.front().x)
        return kTargetSum + (kShape.front().y - kTargetSum) * f / kShape.front().x;

    for (size_t i = 0; i + 1 < kShape.size(); ++i)
    {
        if (f > kShape[i + 1].x)
            continue;
        const double t = std::log (f / kShape[i].x) / std::log (kShape[i + 1].x / kShape[i].x);
        const double logM =
            std::log (kShape[i].y) + t * (std::log (kShape[i + 1].y) - std::log (kShape[i].y));
        const bool lifted = kShape[i].x >= 100 && kShape[i + 1].x <= 12000;
        const double s = std::sin (kPi * t);
        return std::exp (logM) * (1.0 + (lifted ? lift * s * s : 0.0));
    }
    return kShape.back().y;
}

void transform (std::vector<Complex>& a, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = (inverse ? 2.0 : -2.0) * kPi / double (len);
        for (size_t k = 0; k < len / 2; ++k)
        {
            const Complex w = std::polar (1.0, angle * double (k));
            for (size_t i = 0; i < n; i += len)
            {
                const Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    if (inverse)
        for (auto& x : a)
            x /= double (n);
}

double binFrequency (size_t k)
{
    return kImpulseRate * double (std::min (k, kFftSize - k)) / double (kFftSize);
}

double magnitudeAt (const std::vector<double>& h, double f)
{
    Complex sum = 0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar (1.0, -2.0 * kPi * f * double (n) / kImpulseRate);
    return std::abs (sum);
}

std::vector<double> makeImpulse()
{
    // The lift that gives the energy target (Parseval: mean of |H|² over the bins).
    auto energy = [] (double lift)
    {
        double e = 0;
        for (size_t k = 0; k < kFftSize; ++k)
            e += std::pow (targetMagnitude (binFrequency (k), lift), 2);
        return e / double (kFftSize);
    };
    double low = 0.0, high = 3.0;
    for (int i = 0; i < 60; ++i)
        (energy ((low + high) / 2) < kTargetEnergy ? low : high) = (low + high) / 2;
    const double lift = low;

    std::vector<double> magnitude (kFftSize);
    for (size_t k = 0; k < kFftSize; ++k)
        magnitude[k] = targetMagnitude (binFrequency (k), lift);

    // Start from the minimum-phase response (folded cepstrum), placed at the peak.
    std::vector<Complex> spectrum (kFftSize);
    for (size_t k = 0; k < kFftSize; ++k)
        spectrum[k] = std::log (magnitude[k]);
    transform (spectrum, true);
    for (size_t n = 1; n < kFftSize / 2; ++n)
    {
        spectrum[n] *= 2.0;
        spectrum[kFftSize - n] = 0.0;
    }
    transform (spectrum, false);
    for (auto& x : spectrum)
        x = std::exp (x);
    transform (spectrum, true);

    std::vector<double> h (kFftSize, 0.0);
    for (size_t n = 0; n + kPeakIndex < kFftSize; ++n)
        h[n + kPeakIndex] = spectrum[n].real();

    // The onset: a small negative swing (lowest at index 6), then a raised-cosine rise into the peak.
    std::array<double, kPeakIndex + 1> onset{};
    for (int n = 0; n <= kPeakIndex; ++n)
    {
        const double swing = -0.0364 * std::exp (-std::pow ((n - 6) / 4.083, 2));
        const double rise = n >= 10 ? kPeakValue * 0.5 * (1.0 - std::cos (kPi * (n - 10) / 6.0)) : 0.0;
        onset[size_t (n)] = swing + rise;
    }
    onset[kPeakIndex] = kPeakValue;

    auto applyTimeLimits = [&]
    {
        for (int n = 0; n <= kPeakIndex; ++n)
            h[size_t (n)] = onset[size_t (n)];
        for (size_t n = kPeakIndex + 1; n < kFftSize; ++n)
        {
            const double limit =
                n < size_t (kImpulseLength)
                    ? kBodyLimit * kPeakValue * std::exp (-double (n - kPeakIndex) / kBodyDecaySamples)
                    : 0.0;
            h[n] = std::clamp (h[n], -limit, limit);
        }
    };

    // Alternate between the time limits and the target magnitude (keeping the phase).
    for (int iteration = 0; iteration < kIterations; ++iteration)
    {
        applyTimeLimits();
        for (size_t n = 0; n < kFftSize; ++n)
            spectrum[n] = h[n];
        transform (spectrum, false);
        for (size_t k = 0; k < kFftSize; ++k)
        {
            const double a = std::abs (spectrum[k]);
            spectrum[k] = a > 1e-12 ? spectrum[k] * (magnitude[k] / a) : Complex (magnitude[k]);
        }
        spectrum[0] = magnitude[0]; // a positive sum
        transform (spectrum, true);
        for (size_t n = 0; n < kFftSize; ++n)
            h[n] = spectrum[n].real();
    }
    applyTimeLimits();
    h.resize (kImpulseEntries);

    // Move the sum to its target with a slow window over the body (its spectrum lies far
    // below 100 Hz), then put every value on the 16-bit grid.
    double sum = 0;
    for (double x : h)
        sum += x;
    constexpr int windowStart = 200, windowEnd = 4'200;
    double windowSum = 0;
    std::vector<double> window (kImpulseEntries, 0.0);
    for (int n = windowStart; n < windowEnd; ++n)
        windowSum += window[size_t (n)] =
            std::pow (std::sin (kPi * (n - windowStart) / (windowEnd - windowStart)), 2);
    for (size_t n = 0; n < h.size(); ++n)
        h[n] += (kTargetSum - sum) * window[n] / windowSum;

    std::vector<double> units (kImpulseEntries, 0.0);
    for (size_t n = 0; n < size_t (kImpulseLength); ++n)
        units[n] = std::round (h[n] * kGrid);

    // Rounding leaves a residue of a few units in the sum: spread it in single units.
    double unitSum = 0;
    for (double u : units)
        unitSum += u;
    const auto residue = static_cast<int> (std::lround (kTargetSum * kGrid - unitSum));
    for (int i = 0; i < std::abs (residue); ++i)
        units[size_t (1000 + i * 2900 / std::max (std::abs (residue), 1))] += residue > 0 ? 1 : -1;

    if (units[kImpulseLength - 1] == 0)
        units[kImpulseLength - 1] = h[kImpulseLength - 1] < 0 ? -1 : 1;

    std::vector<double> impulse (kImpulseEntries);
    for (size_t n = 0; n < impulse.size(); ++n)
        impulse[n] = units[n] / kGrid;
    return impulse;
}

bool checkImpulse (const std::vector<double>& h)
{
    bool ok = h.size() == size_t (kImpulseEntries);
    double sum = 0, energy = 0;
    int last = -1;
    for (size_t n = 0; n < h.size(); ++n)
    {
        sum += h[n];
        energy += h[n] * h[n];
        if (h[n] != 0)
            last = int (n);
        ok = ok && h[n] * kGrid == std::round (h[n] * kGrid);
        ok = ok && (n == size_t (kPeakIndex) || std::abs (h[n]) < h[kPeakIndex]);
    }
    ok = ok && last == kImpulseLength - 1 && h[kPeakIndex] == kPeakValue;
    ok = ok && std::abs (h[0] + 0.0042) < 5e-5 && std::abs (h[6] + 0.0364) < 5e-5;
    for (int n = 0; n < 6; ++n)
        ok = ok && h[size_t (n)] < 0 && h[size_t (n + 1)] < h[size_t (n)];
    ok = ok && std::abs (sum - kTargetSum) < 5e-5 && std::abs (energy - kTargetEnergy) < 0.05;

    std::printf ("impulse: sum %.5f, sum of squares %.4f, last non-zero %d\n", sum, energy, last);
    for (const auto& point : kResponse)
    {
        const double m = magnitudeAt (h, point.x);
        std::printf ("  %6.0f Hz: %7.4f (target %5.2f)\n", point.x, m, point.y);
        ok = ok && std::abs (m / point.y - 1.0) < 0.05;
    }
    if (!ok)
        std::fprintf (stderr, "impulse: a property failed\n");
    return ok;
}

// ---------------------------------------------------------------------------------------

template <typename Values>
bool writeTable (const std::filesystem::path& file, const char* name, const char* sizeName, const char* about,
                 const Values& values)
{
    std::ofstream out (file);
    out << "// Generated by tools/make-tables; do not edit.\n// " << about << "\n\n"
        << "#include \"BuiltInTables.h\"\n\n"
        << "const std::array<float, " << sizeName << "> " << name << " {\n";
    char text[32];
    for (size_t i = 0; i < values.size(); ++i)
    {
        std::snprintf (text, sizeof (text), "%.9g", static_cast<double> (static_cast<float> (values[i])));
        std::string number = text;
        if (number.find_first_of (".e") == std::string::npos)
            number += ".0";
        out << (i % 6 == 0 ? "    " : " ") << number << "f,"
            << (i % 6 == 5 || i + 1 == values.size() ? "\n" : "");
    }
    out << "};\n";
    return bool (out);
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];

    const auto tube = makeTubeTable();
    const auto impulse = makeImpulse();
    if (!checkTubeTable (tube) || !checkImpulse (impulse))
        return 1;

    const bool written =
        writeTable (folder / "TubeTable.cpp", "kTubeTable", "kTubeTableSize",
                    "Tube transfer curve at v = (j - 5,001) / 1,000 for entry j; entry 0 is unused.", tube) &&
        writeTable (folder / "BuiltInImpulse.cpp", "kBuiltInImpulse", "kBuiltInImpulseSize",
                    "Cabinet impulse response at 44.1 kHz, on the 16-bit grid.", impulse);
    return written ? 0 : 1;
}
