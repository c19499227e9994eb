#include "MInstrumentFileReader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "EnginePlatform.h"
#include "MEmbeddedSampleHeader.h"
#include "MInstrument.h"
#include "MZone.h"
#include "ScopedFile.h"

static_assert (std::endian::native == std::endian::little, "records are read straight into memory");

namespace
{
constexpr char kMagic[4] = {'H', 'L', 'X', ' '};
// Small on purpose: the reader skips over embedded sample data, which the zones read
// themselves, and a larger buffer would read much of it twice.
constexpr size_t kBufferBytes = 4 * 1024;

// The record of a newly constructed engine: zero bytes, the voice-pool pairs, then the
// marked defaults. A record cut short by its file keeps these values past its last byte.
void resetToNewEngineSettings (MInstrument& engine)
{
    MInstrumentSettings& s = engine.settings;
    std::memset (&s, 0, sizeof (s));
    s.streamBufferFrames = 44'100;
    s.pendingStreamBufferFrames = 44'100;
    s.use16BitSamples = 1;
    s.pendingUse16BitSamples = 1;
    s.diskStreaming = 1;
    s.pendingDiskStreaming = 1;
    s.polyphony = 32;
    s.pendingPolyphony = 32;
    engine.setDefaults();
}

// The file's pending voice-pool values become the active ones, each limited to what the pool
// can be built with.
void activatePendingPoolValues (MInstrumentSettings& s)
{
    s.use16BitSamples = s.pendingUse16BitSamples;
    s.diskStreaming = s.pendingDiskStreaming;
    s.streamBufferFrames = std::clamp (s.pendingStreamBufferFrames, MInstrument::kMinStreamBufferFrames,
                                       MInstrument::kMaxStreamBufferFrames);
    s.polyphony = std::clamp (s.pendingPolyphony, 1, MInstrument::kMaxPolyphony);
}
} // namespace

MInstrumentFileReader::MInstrumentFileReader (std::FILE* fileStream, std::string path)
    : stream (fileStream), descriptor (fileno (fileStream)), instrumentPath (std::move (path))
{
    struct stat info
    {
    };
    if (descriptor >= 0 && ::fstat (descriptor, &info) == 0 && info.st_size > 0)
        fileSize = uint64_t (info.st_size);
}

MInstrumentFileReader::~MInstrumentFileReader() = default;

//==============================================================================================
uint32_t MInstrumentFileReader::readHeader (const std::string& utf8Path, std::string& text, bool wantAuthor)
{
    try
    {
        ScopedFile file (openFileUtf8 (utf8Path));
        if (file == nullptr)
            return 0;

        MInstrumentFileReader reader (file.get(), utf8Path);
        char magic[4]{};
        if (reader.readBytes (magic, 4) != 4 || std::memcmp (magic, kMagic, 4) != 0)
            return 0;

        int32_t version = 0;
        reader.readInt32 (version); // any version is listed
        uint8_t flag = 0;
        reader.readBytes (&flag, 1);
        std::string name = reader.readCString (kMaxStringBytes);
        std::string author = reader.readCString (kMaxStringBytes);

        MInstrumentSettings settings;
        std::memset (&settings, 0, sizeof (settings));
        reader.readBytes (&settings, sizeof (settings));

        text = wantAuthor ? std::move (author) : std::move (name);
        return settings.colour;
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
}

bool MInstrumentFileReader::hasLoadableHeader (const std::string& utf8Path)
{
    try
    {
        ScopedFile file (openFileUtf8 (utf8Path));
        return file != nullptr && MInstrumentFileReader (file.get(), utf8Path).hasMagicAndVersion();
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool MInstrumentFileReader::loadFile (MInstrument& engine, const std::string& utf8Path)
{
    try
    {
        ScopedFile file (openFileUtf8 (utf8Path));
        if (file == nullptr)
            return false;

        MInstrumentFileReader reader (file.get(), utf8Path);
        if (!reader.hasMagicAndVersion())
            return false;

        // From here on the old instrument goes. Its zones go with clear, and with them the
        // last readers of the old embedded stream, which the assignment then closes.
        engine.clear();
        // The new instrument starts from neutral controllers (pedal up, wheel at 0), set by
        // ordinary events at the next block.
        engine.resetControllers();
        engine.embeddedStream = std::move (file);

        bool completed = false;
        try
        {
            completed = reader.readInstrument (engine);
        }
        catch (const std::bad_alloc&)
        {
            completed = false;
        }

        // The stream stays open only while a zone of this instrument reads from it.
        if (!reader.embedded || reader.embeddedZonesAdded == 0)
            engine.embeddedStream.reset();
        return completed;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool MInstrumentFileReader::hasMagicAndVersion()
{
    char magic[4]{};
    if (readBytes (magic, 4) != 4 || std::memcmp (magic, kMagic, 4) != 0)
        return false;

    int32_t version = 0;
    return readInt32 (version) && version >= kMinVersion;
}

bool MInstrumentFileReader::readInstrument (MInstrument& engine)
{
    // A file too short for the flag counts as one with embedded samples.
    uint8_t flag = 1;
    readBytes (&flag, 1);
    embedded = flag != 0;

    // Before the strings: this also resets the name, author, picture and layout.
    resetToNewEngineSettings (engine);
    engine.name = readCString (kMaxStringBytes);
    engine.author = readCString (kMaxStringBytes);
    readBytes (&engine.settings, sizeof (engine.settings));
    engine.extraHeaderString = readCString (kMaxStringBytes);

    int32_t imageSize = 0;
    readInt32 (imageSize);
    if (imageSize > 0)
    {
        if (uint64_t (imageSize) <= remaining())
        {
            engine.backgroundImage.resize (size_t (imageSize));
            readBytes (engine.backgroundImage.data(), uint64_t (imageSize));
        }
        else
        {
            endHere(); // the image was cut: nothing after it can be in the file
        }
    }

    engine.layoutXml = readCString (kMaxLayoutBytes);

    // Lists end with the file: an entry of which no byte is left was never written.
    const int32_t stringCount = readCount (kMinStringBytes);
    engine.headerStrings.clear();
    for (int32_t i = 0; i < stringCount && remaining() > 0; ++i)
        engine.headerStrings.push_back (readCString (kMaxStringBytes));

    activatePendingPoolValues (engine.settings);
    engine.createVoices();
    embeddedSampleBytes = engine.settings.pendingUse16BitSamples != 0 ? 2 : 4;

    const int32_t groupCount = readCount (kMinGroupBytes);
    for (int32_t g = 0; g < groupCount && remaining() > 0; ++g)
        if (readGroup (engine, g, groupCount) == Outcome::stopped)
            return false;

    if (engine.activeGroups.empty() && engine.getNumGroups() > 0)
        engine.activateGroup (engine.getGroup (0));
    engine.setCurrentGroupIndex (0);
    engine.applySettings();
    return true;
}

MInstrumentFileReader::Outcome MInstrumentFileReader::readGroup (MInstrument& engine, int32_t groupIndex,
                                                                 int32_t groupCount)
{
    MGroup& group = *engine.addGroup (readCString (kMaxStringBytes));
    readBytes (&group.settings, sizeof (group.settings));

    const int32_t zoneCount = readCount (kMinZoneBytes);
    for (int32_t z = 0; z < zoneCount && remaining() > 0; ++z)
        if (readZone (engine, group, z, zoneCount, groupIndex, groupCount) == Outcome::stopped)
            return Outcome::stopped;

    group.update();
    if (group.settings.active == 1)
        engine.activateGroup (&group);
    return Outcome::goOn;
}

MInstrumentFileReader::Outcome MInstrumentFileReader::readZone (MInstrument& engine, MGroup& group,
                                                                int32_t zoneIndex, int32_t zoneCount,
                                                                int32_t groupIndex, int32_t groupCount)
{
    const std::string key = readCString (kMaxStringBytes);
    const std::string resolved = MSamplePathResolver::resolveSamplePath (key, instrumentPath);

    std::unique_ptr<MZone> zone =
        embedded ? createEmbeddedZone (engine, key) : createZoneFromDisk (engine, resolved, true);
    if (zone != nullptr && zone->overBudget)
        return Outcome::stopped;

    if (engine.delegate != nullptr)
    {
        const float fraction = float (zoneIndex) / float (zoneCount) / float (groupCount) +
                               float (groupIndex) / float (groupCount);
        if (!engine.delegate->loadProgress (fraction, group.name.c_str(), key.c_str()))
            return Outcome::stopped;
    }

    if (zone != nullptr && zone->loaded)
    {
        readBytes (&zone->settings, sizeof (zone->settings));
        if (!zone->clampPoints())
            return Outcome::stopped;
        if (embedded)
            ++embeddedZonesAdded;
        return addZone (group, std::move (zone));
    }

    zone.reset();
    return locateMissingSample (engine, group, key, resolved);
}

std::unique_ptr<MZone> MInstrumentFileReader::createEmbeddedZone (MInstrument& engine, const std::string& key)
{
    const uint64_t here = position;
    EmbeddedEntry entry;

    const auto known = key.empty() ? embeddedEntries.end() : embeddedEntries.find (key);
    if (known != embeddedEntries.end())
    {
        entry = known->second;
    }
    else
    {
        entry.headerPosition = here;
        MEmbeddedSampleHeader header{};
        bool fits = readBytes (&header, sizeof (header)) == sizeof (header) && header.numChannels >= 0 &&
                    header.numFrames >= 0;
        if (fits)
        {
            // 64-bit and overflow-proof: frames must fit in what follows the header.
            const uint64_t frameBytes = embeddedSampleBytes * uint64_t (header.numChannels);
            fits = frameBytes == 0 || uint64_t (header.numFrames) <= remaining() / frameBytes;
            if (fits)
                skip (frameBytes * uint64_t (header.numFrames));
        }

        if (fits)
            entry.usable = uint64_t (header.bytesPerSample) == embeddedSampleBytes;
        else
            endHere(); // the block runs past the end of the file: so does everything after it

        embeddedEntries[key] = entry;
    }

    if (!entry.usable)
        return nullptr;
    return std::make_unique<MZone> (engine, std::string(), stream, int64_t (entry.headerPosition));
}

std::unique_ptr<MZone> MInstrumentFileReader::createZoneFromDisk (MInstrument& engine,
                                                                  const std::string& path, bool tryOtherCase)
{
    auto zone = std::make_unique<MZone> (engine, path, nullptr, 0);
    if (zone->loaded || zone->overBudget || !tryOtherCase)
        return zone;

    // Files copied from a system that ignores case often differ from their paths in case.
    const std::string other = resolver.findIgnoringCase (path);
    if (other.empty() || other == path)
        return zone;
    zone.reset();
    return std::make_unique<MZone> (engine, other, nullptr, 0);
}

MInstrumentFileReader::Outcome MInstrumentFileReader::addZone (MGroup& group, std::unique_ptr<MZone> zone)
{
    // A group refuses a zone only when the memory budget cannot hold its zone map.
    return group.addZone (std::move (zone)) ? Outcome::goOn : Outcome::stopped;
}

MInstrumentFileReader::Outcome MInstrumentFileReader::locateMissingSample (MInstrument& engine, MGroup& group,
                                                                           const std::string& key,
                                                                           const std::string& resolvedPath)
{
    // A zone with no name has nothing to search for.
    if (key.empty() || engine.delegate == nullptr || failedLocates >= kMaxFailedLocates)
    {
        skip (sizeof (MZoneSettings));
        return Outcome::goOn;
    }

    char answer[kLocateAnswerBytes]{};
    engine.delegate->locateSampleFile (resolvedPath.c_str(), answer);
    const size_t length = strnlen (answer, sizeof (answer));
    const std::string located = length < sizeof (answer) ? std::string (answer, length) : std::string();

    std::unique_ptr<MZone> zone = located.empty() ? nullptr : createZoneFromDisk (engine, located, false);
    if (zone != nullptr && zone->overBudget)
        return Outcome::stopped;
    if (zone == nullptr || !zone->loaded)
    {
        skip (sizeof (MZoneSettings));
        ++failedLocates;
        return Outcome::goOn;
    }

    readBytes (&zone->settings, sizeof (zone->settings));
    if (!zone->clampPoints())
        return Outcome::stopped;
    return addZone (group, std::move (zone));
}

//==============================================================================================
void MInstrumentFileReader::endHere()
{
    fileSize = position;
    if (bufferStart + bufferFill > fileSize)
        bufferFill = fileSize > bufferStart ? fileSize - bufferStart : 0;
}

uint64_t MInstrumentFileReader::bufferedAhead()
{
    if (position >= bufferStart && position < bufferStart + bufferFill)
        return bufferStart + bufferFill - position;
    if (position >= fileSize)
        return 0;

    if (buffer.empty())
        buffer.resize (kBufferBytes);

    const size_t wanted = size_t (std::min<uint64_t> (buffer.size(), remaining()));
    ssize_t got = 0;
    do
        got = ::pread (descriptor, buffer.data(), wanted, off_t (position));
    while (got < 0 && errno == EINTR);

    bufferStart = position;
    bufferFill = got > 0 ? uint64_t (got) : 0;
    if (bufferFill == 0)
        endHere(); // the file shrank or cannot be read: it ends here
    return bufferFill;
}

uint64_t MInstrumentFileReader::readBytes (void* destination, uint64_t bytes)
{
    auto* out = static_cast<uint8_t*> (destination);
    uint64_t done = 0;
    bytes = std::min (bytes, remaining());
    while (done < bytes)
    {
        const uint64_t available = bufferedAhead();
        if (available == 0)
            break;

        const uint64_t piece = std::min (bytes - done, available);
        std::memcpy (out + done, buffer.data() + (position - bufferStart), size_t (piece));
        done += piece;
        position += piece;
    }
    return done;
}

bool MInstrumentFileReader::readInt32 (int32_t& value)
{
    int32_t read = 0;
    if (readBytes (&read, 4) != 4)
        return false;
    value = read;
    return true;
}

int32_t MInstrumentFileReader::readCount (uint64_t minBytesPerEntry)
{
    int32_t count = 0;
    readInt32 (count);
    if (count <= 0)
        return 0;
    return int32_t (std::min<uint64_t> (uint64_t (count), remaining() / minBytesPerEntry));
}

std::string MInstrumentFileReader::readCString (uint64_t limit)
{
    // Text beyond limit - 1 bytes is skipped up to the zero, so later fields stay in step.
    // The string grows only by bytes actually read.
    std::string text;
    const uint64_t maxText = limit > 0 ? limit - 1 : 0;
    for (;;)
    {
        const uint64_t available = bufferedAhead();
        if (available == 0)
            return text;

        const auto* begin = buffer.data() + (position - bufferStart);
        const auto* zero = static_cast<const uint8_t*> (std::memchr (begin, 0, size_t (available)));
        const uint64_t length = zero != nullptr ? uint64_t (zero - begin) : available;

        const uint64_t kept = std::min (length, maxText - std::min<uint64_t> (text.size(), maxText));
        text.append (reinterpret_cast<const char*> (begin), size_t (kept));
        position += length;
        if (zero != nullptr)
        {
            ++position;
            return text;
        }
    }
}

void MInstrumentFileReader::skip (uint64_t bytes)
{
    position += std::min (bytes, remaining());
}
