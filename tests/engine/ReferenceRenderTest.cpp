#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "GeneratedPiece.h"
#include "MVoiceKernels.h"
#include "OfflineRender.h"

// The generated piece's render, streamed at quality 2, against a reference made from the voice
// loop as it was before its vectorised rewrite: every 13th frame of the main pair, and the
// checksum of the whole render. Changes of rounding in the voice loop may move a sample by at
// most 1e-5 of full scale.
//
// To make the reference again (only on purpose, from a commit whose output is trusted):
//   ORBELLINE_WRITE_REFERENCE=tests/engine/reference/GeneratedPiece.ref
//   build/release/tests/engine_tests --gtest_filter='ReferenceRender.*'
// (one command line: the variable set for the test binary).

namespace
{
constexpr char kMagic[8] = {'O', 'R', 'B', 'R', 'E', 'F', '1', '\0'};
constexpr uint32_t kStride = 13;
constexpr double kTolerance = 1.0e-5;

struct Render
{
    std::vector<float> left, right;
    uint64_t checksum = 14'695'981'039'346'656'037ull; // FNV-1a over the float bits, L then R
};

void hash (uint64_t& h, float value)
{
    uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    for (int b = 0; b < 4; ++b)
    {
        h ^= (bits >> (8 * b)) & 0xFFu;
        h *= 1'099'511'628'211ull;
    }
}

Render renderPiece (int quality = 2)
{
    Render out;
    auto engine = generatedpiece::makeInstrument (true, quality);
    if (engine == nullptr)
        return out;
    OfflineRender render (*engine);
    render.setMidi (generatedpiece::makePiece (16));
    OfflineRender::Options options;
    options.sampleRate = float (generatedpiece::kSampleRate);
    options.blockSize = 256;
    options.tailSeconds = 0.5;
    render.render (options,
                   [&out] (const float* const* channels, int, int frames)
                   {
                       for (int i = 0; i < frames; ++i)
                       {
                           out.left.push_back (channels[0][i]);
                           out.right.push_back (channels[1][i]);
                           hash (out.checksum, channels[0][i]);
                           hash (out.checksum, channels[1][i]);
                       }
                       return true;
                   });
    return out;
}

std::string referencePath()
{
    return std::string (ORBELLINE_TEST_REFERENCE_DIR) + "/GeneratedPiece.ref";
}
} // namespace

TEST (ReferenceRender, TheGeneratedPieceStaysWithinItsReference)
{
    const Render r = renderPiece();
    ASSERT_GT (r.left.size(), size_t (400'000));

    if (const char* target = std::getenv ("ORBELLINE_WRITE_REFERENCE"); target != nullptr)
    {
        std::ofstream file (target, std::ios::binary);
        const uint64_t frames = r.left.size();
        file.write (kMagic, sizeof (kMagic));
        file.write (reinterpret_cast<const char*> (&frames), sizeof (frames));
        file.write (reinterpret_cast<const char*> (&r.checksum), sizeof (r.checksum));
        file.write (reinterpret_cast<const char*> (&kStride), sizeof (kStride));
        for (size_t i = 0; i < r.left.size(); i += kStride)
        {
            file.write (reinterpret_cast<const char*> (&r.left[i]), sizeof (float));
            file.write (reinterpret_cast<const char*> (&r.right[i]), sizeof (float));
        }
        ASSERT_TRUE (file.good());
        GTEST_SKIP() << "reference written to " << target;
    }

    std::ifstream file (referencePath(), std::ios::binary);
    ASSERT_TRUE (file.good()) << referencePath();
    char magic[8]{};
    uint64_t frames = 0, checksum = 0;
    uint32_t stride = 0;
    file.read (magic, sizeof (magic));
    file.read (reinterpret_cast<char*> (&frames), sizeof (frames));
    file.read (reinterpret_cast<char*> (&checksum), sizeof (checksum));
    file.read (reinterpret_cast<char*> (&stride), sizeof (stride));
    ASSERT_TRUE (file.good());
    ASSERT_EQ (std::memcmp (magic, kMagic, sizeof (kMagic)), 0);
    ASSERT_EQ (stride, kStride);
    ASSERT_EQ (frames, r.left.size());

    double worst = 0.0, peak = 0.0;
    size_t worstAt = 0;
    for (size_t i = 0; i < frames; i += kStride)
    {
        float expected[2]{};
        file.read (reinterpret_cast<char*> (expected), sizeof (expected));
        ASSERT_TRUE (file.good()) << i;
        const double deviation = std::max (std::abs (double (r.left[i]) - expected[0]),
                                           std::abs (double (r.right[i]) - expected[1]));
        if (deviation > worst)
        {
            worst = deviation;
            worstAt = i;
        }
        peak = std::max ({peak, std::abs (double (expected[0])), std::abs (double (expected[1]))});
    }
    // The piece must be loud enough for the tolerance to mean something.
    EXPECT_GT (peak, 0.1);
    EXPECT_LE (worst, kTolerance) << "at frame " << worstAt;
    std::cout << "largest deviation from the reference: " << worst << " at frame " << worstAt
              << (checksum == r.checksum ? " (bit-identical render)" : " (render not bit-identical)") << '\n';
}

TEST (ReferenceRender, TheWideAndThePortableKernelsRenderTheSameBits)
{
    for (const int quality : {0, 1, 2, 3})
    {
        SCOPED_TRACE (quality);
        const Render wide = renderPiece (quality);
        MVoiceKernels::setWideVectorsAllowed (false);
        const Render portable = renderPiece (quality);
        MVoiceKernels::setWideVectorsAllowed (true);
        ASSERT_EQ (wide.left.size(), portable.left.size());
        EXPECT_EQ (wide.checksum, portable.checksum);
        EXPECT_EQ (std::memcmp (wide.left.data(), portable.left.data(), wide.left.size() * sizeof (float)),
                   0);
    }
}
