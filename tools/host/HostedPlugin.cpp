/*
 * Wraps one VST 3 plug-in instance that open creates from the first type JUCE finds in a bundle.
 * getChunk and setChunk convert between the plug-in's raw chunk and the XML state JUCE's hosting
 * exchanges: the chunk travels base64 in an IComponent element, followed by the wrapper's trailer.
 * getChunk strips that trailer, and setChunk appends an empty one. chunkPath and
 * getPluginParameters read only what those calls return.
 */
#include "HostedPlugin.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "TextFromOutside.h"

namespace
{
// VST 3 ids of the parameters JUCE's wrapper adds to a plug-in's own: 'byps', 'prst', and
// 'mdm' followed by the controller index for the 16 x 130 MIDI controller stand-ins.
constexpr uint32_t kBypassId = 0x62797073;
constexpr uint32_t kProgramId = 0x70727374;
// Controller ids run from this value up to, but not including, this value plus kControllerIds.
constexpr uint32_t kFirstControllerId = 0x6d636d00;
constexpr uint32_t kControllerIds = 16 * 130;

// JUCE's wrapper follows the plug-in's chunk with its own data: a zero int64, a ValueTree,
// that tree's size as an int64 and this identifier.
constexpr char kWrapperTrailer[] = "JUCEPrivateData";
// The identifier's length without the terminating NUL: 15 bytes.
constexpr size_t kTrailerIdBytes = sizeof (kWrapperTrailer) - 1;

// Worked example: a 100-byte state ending in the identifier, whose int64 before the identifier
// reads 20. The overhead is 15 + 16 = 31, 20 is at most 69, so the result is 100 - 31 - 20 = 49.
// Any state too short for the trailer, or not ending in the identifier, keeps its full size.
size_t chunkSizeWithoutTrailer (const juce::MemoryBlock& state)
{
    const size_t size = state.getSize();
    const auto* bytes = static_cast<const char*> (state.getData());
    if (size < kTrailerIdBytes + 2 * sizeof (int64_t) ||
        std::memcmp (bytes + size - kTrailerIdBytes, kWrapperTrailer, kTrailerIdBytes) != 0)
        return size;

    uint64_t privateBytes = 0;
    std::memcpy (&privateBytes, bytes + size - kTrailerIdBytes - sizeof (int64_t), sizeof (privateBytes));
    // The size is stored little-endian; this converts it on a big-endian machine and does nothing
    // elsewhere.
    privateBytes = juce::ByteOrder::swapIfBigEndian (privateBytes);
    const size_t overhead = kTrailerIdBytes + 2 * sizeof (int64_t);
    // A stored size larger than what is left before the trailer cannot be right, so the whole
    // state is kept.
    if (privateBytes > size - overhead)
        return size;
    return size_t (size - overhead - privateBytes);
}
} // namespace

std::unique_ptr<HostedPlugin> HostedPlugin::open (const juce::File& bundle, double sampleRate, int blockSize,
                                                  juce::String& error)
{
    if (!bundle.isDirectory())
    {
        error = "no plug-in bundle at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        error = "cannot load the plug-in bundle " + bundle.getFullPathName();
        return nullptr;
    }

    // Only the first type found is used, even if the bundle declares more.
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        if (error.isEmpty())
            error = "cannot create the plug-in from " + bundle.getFullPathName();
        return nullptr;
    }
    return std::unique_ptr<HostedPlugin> (new HostedPlugin (std::move (instance), *found[0]));
}

HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> created,
                            const juce::PluginDescription& description)
    : instance (std::move (created)), pluginDescription (description)
{
}

HostedPlugin::~HostedPlugin() = default;

juce::MemoryBlock HostedPlugin::getChunk()
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), int (state.getSize()));
    const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock componentState;
    // A state with no IComponent element, or with text that is not base64, gives an empty chunk.
    if (component == nullptr || !componentState.fromBase64Encoding (component->getAllSubText()))
        return {};
    componentState.setSize (chunkSizeWithoutTrailer (componentState));
    return componentState;
}

void HostedPlugin::setChunk (const void* data, size_t size)
{
    // An empty trailer, so that the wrapper never takes the chunk's own last bytes for one.
    juce::MemoryOutputStream componentState;
    componentState.write (data, size);
    // A zero int64, a tree of zero bytes and its size 0: chunkSizeWithoutTrailer then takes off
    // exactly these 31 bytes.
    componentState.writeInt64 (0);
    componentState.writeInt64 (0);
    componentState.write (kWrapperTrailer, kTrailerIdBytes);

    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")
        ->addTextElement (componentState.getMemoryBlock().toBase64Encoding());
    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary (state, binary);
    instance->setStateInformation (binary.getData(), int (binary.getSize()));
}

juce::String HostedPlugin::chunkPath (const juce::MemoryBlock& chunk)
{
    const auto* bytes = static_cast<const char*> (chunk.getData());
    const auto* end = bytes + chunk.getSize();
    // The path ends at the first NUL; a chunk without any NUL gives an empty string.
    const auto* nul = std::find (bytes, end, '\0');
    return nul == end ? juce::String() : textFromOutside (bytes, size_t (nul - bytes));
}

juce::Array<juce::AudioProcessorParameter*> HostedPlugin::getPluginParameters()
{
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* parameter : instance->getParameters())
    {
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        // A parameter that is not a HostedAudioProcessorParameter gets id 0, which is never one of
        // the wrapper's ids, so it is kept.
        const auto id = hosted != nullptr ? uint32_t (hosted->getParameterID().getLargeIntValue()) : 0u;
        const bool added = id == kBypassId || id == kProgramId ||
                           (id >= kFirstControllerId && id < kFirstControllerId + kControllerIds);
        if (!added)
            own.add (parameter);
    }
    return own;
}

// The condition is tested before the deadline, so one already true returns true even with a zero
// timeout.
bool HostedPlugin::waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                              std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (interval);
    }
    return true;
}
