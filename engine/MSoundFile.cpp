/*
 * Adds name extraction and raw export to MSoundFile. writeRaw opens the file only when it is not
 * already open and closes it again after writeOpenSample. writeOpenSample reads every frame into
 * memory as 16-bit integers or floats, then writes an MEmbeddedSampleHeader followed by that data.
 */
#include "MSoundFile.h"

#include "MEmbeddedSampleHeader.h"

#include <bit>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

static_assert (std::endian::native == std::endian::little, "sample data is stored little-endian");

namespace
{
template <typename Sample>
bool readAllFrames (MSoundFile& source, std::vector<Sample>& values, uint64_t frames, int32_t channels)
{
    // Guards frames × channels × sizeof (Sample) against size_t overflow before the vector is
    // sized.
    if (frames > std::numeric_limits<size_t>::max() / sizeof (Sample) / static_cast<size_t> (channels))
        return false;

    try
    {
        // A failed allocation becomes a false result instead of an exception.
        values.assign (static_cast<size_t> (frames) * static_cast<size_t> (channels), Sample{});
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    source.seekFrame (0);
    if constexpr (std::is_same_v<Sample, int16_t>)
        return source.readInt16 (values.data(), frames) == frames;
    else
        return source.readFloat (values.data(), frames) == frames;
}
} // namespace

std::string MSoundFile::getFileName()
{
    // Both separators are searched because stored paths may be Windows ones; a path without one
    // returns the fileName already held.
    const std::string fullPath = getPath();
    const auto separator = fullPath.find_last_of ("/\\");
    if (separator != std::string::npos)
        fileName = fullPath.substr (separator + 1);
    return fileName;
}

bool MSoundFile::writeRaw (std::FILE* destination, int32_t bytesPerSample)
{
    if (destination == nullptr || (bytesPerSample != 2 && bytesPerSample != 4))
        return false;

    // A file that the caller opened stays open afterwards.
    const bool openedHere = !isOpen();
    if (openedHere && !open (getPath(), nullptr, 0))
        return false;

    const bool written = writeOpenSample (destination, bytesPerSample);
    if (openedHere)
        close();
    return written;
}

bool MSoundFile::writeOpenSample (std::FILE* destination, int32_t bytesPerSample)
{
    const int32_t channels = getNumChannels();
    const uint64_t frames = getNumFrames();
    // The frame count must fit the header's signed 64-bit field, and only mono or stereo is
    // written.
    if (channels < 1 || channels > 2 || frames == 0 ||
        frames > uint64_t (std::numeric_limits<int64_t>::max()))
        return false;

    // Everything is read before the first byte is written, so a sample that cannot be read
    // whole leaves the destination as it was.
    std::vector<int16_t> int16Values;
    std::vector<float> floatValues;
    const bool complete = bytesPerSample == 2 ? readAllFrames (*this, int16Values, frames, channels)
                                              : readAllFrames (*this, floatValues, frames, channels);
    if (!complete)
        return false;

    const MEmbeddedSampleHeader header{bytesPerSample, getSampleRate(), channels, 0, int64_t (frames)};
    const void* data = bytesPerSample == 2 ? static_cast<const void*> (int16Values.data())
                                           : static_cast<const void*> (floatValues.data());
    // Stereo floats take 8 bytes per frame, so 1,000 frames write 8,000 bytes after the header.
    const size_t frameBytes = size_t (channels) * size_t (bytesPerSample);

    // The header is written first; if the data write then fails, the header remains in the
    // destination and the result is false.
    return std::fwrite (&header, sizeof (header), 1, destination) == 1 &&
           std::fwrite (data, frameBytes, size_t (frames), destination) == size_t (frames);
}
