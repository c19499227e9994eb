// CHLV: instrument folders, programs, loading and the state chunk.

#include <algorithm>

#include "CFolderSearch.h"
#include "CHLV.h"
#include "CMessageThreadCall.h"
#include "CStateChunk.h"
#include "TextFromOutside.h"

namespace
{
constexpr int kOverlayDelayMs = 1000;
// A new request waits this long for a running job; the job is never stopped.
constexpr int kRunningJobWaitMs = 1000;
} // namespace

//==================================================================================================
void CHLV::scanInstrumentFolders (juce::String folderList, bool remember)
{
    // Files from every folder in the list are sorted with compareInstrumentFiles, and that order
    // fixes the program indices the host sees.
    juce::Array<juce::File> files =
        CFolderSearch::findInstrumentFiles (CFolderSearch::splitFolderList (folderList));
    std::sort (files.begin(), files.end(), compareInstrumentFiles);

    // The headers are read before bookLock is taken, so the lock is held only for the swap.
    juce::HashMap<juce::String, juce::String> names;
    for (const auto& file : files)
    {
        std::string name;
        MInstrument::readHeader (file.getFullPathName().toStdString(), name, false);
        names.set (file.getFullPathName(), textFromOutside (name));
    }

    const bool found = !files.isEmpty();
    {
        const std::lock_guard<std::mutex> hold (bookLock);
        // Files and names are swapped in under one lock, so readers see both from the same scan.
        // currentProgram stays at -1 until a later load succeeds.
        instrumentFiles.swapWith (files);
        instrumentNames.swapWith (names);
        currentProgram = -1;
        instrumentFolders = folderList;
    }

    if (found)
    {
        // The first file in sorted order is loaded. The folder list is stored in the settings only
        // when remember is set and at least one instrument was found.
        loadInstrument (0, {}, {}, false);
        if (remember)
        {
            auto& properties = settingsFile->getProperties();
            properties.setValue (CSettingsFile::folderListKey (vendorName, libraryTitle), folderList);
            properties.save();
        }
    }
}

// The array is returned as a copy, so callers can iterate it without holding bookLock.
juce::Array<juce::File> CHLV::getInstrumentFiles() const
{
    const std::lock_guard<std::mutex> hold (bookLock);
    return instrumentFiles;
}

juce::String CHLV::getInstrumentName (const juce::File& file) const
{
    const std::lock_guard<std::mutex> hold (bookLock);
    return instrumentNames[file.getFullPathName()];
}

juce::String CHLV::getInstrumentFolders() const
{
    const std::lock_guard<std::mutex> hold (bookLock);
    return instrumentFolders;
}

juce::String CHLV::getCurrentInstrumentPath() const
{
    const std::lock_guard<std::mutex> hold (bookLock);
    return currentInstrumentPath;
}

juce::String CHLV::getRequestedInstrumentPath() const
{
    const std::lock_guard<std::mutex> hold (bookLock);
    return requestedInstrumentPath;
}

int CHLV::getCurrentProgramIndex() const
{
    const std::lock_guard<std::mutex> hold (bookLock);
    return currentProgram;
}

//==================================================================================================
int CHLV::getNumPrograms()
{
    const std::lock_guard<std::mutex> hold (bookLock);
    return instrumentFiles.size();
}

// The program is found by matching the current path, not currentProgram. With no match (nothing
// loaded yet, or no load has succeeded) it reports 0.
int CHLV::getCurrentProgram()
{
    const std::lock_guard<std::mutex> hold (bookLock);
    for (int i = 0; i < instrumentFiles.size(); ++i)
        if (instrumentFiles.getReference (i).getFullPathName() == currentInstrumentPath)
            return i;
    return 0;
}

void CHLV::setCurrentProgram (int index)
{
    loadInstrument (index, {}, {}, false);
}

const juce::String CHLV::getProgramName (int index)
{
    juce::File file;
    juce::String name;
    {
        const std::lock_guard<std::mutex> hold (bookLock);
        if (!juce::isPositiveAndBelow (index, instrumentFiles.size()))
            return {};
        file = instrumentFiles.getReference (index);
        name = instrumentNames[file.getFullPathName()];
    }
    // A header that cannot be read leaves no name; the file's own name stands in.
    return name.isNotEmpty() ? name : file.getFileNameWithoutExtension();
}

//==================================================================================================
void CHLV::loadInstrument (int index, juce::String path, juce::MemoryBlock stateBlock, bool reapplyState)
{
    requestLoad (index, std::move (path), std::move (stateBlock), reapplyState, nullptr);
}

// Turns a load or restore into a LoadRequest and queues it. A path other than the one last
// requested starts a full load job. State to reapply for that same path runs only applyStateJob,
// and anything else is dropped. requestLock makes concurrent callers take serials and queue jobs
// one at a time.
void CHLV::requestLoad (int index, juce::String path, juce::MemoryBlock stateBlock, bool reapplyState,
                        const juce::MemoryBlock* restoredChunk)
{
    if (stopRequested())
        return;
    const std::lock_guard<std::mutex> serialise (requestLock);

    const juce::Array<juce::File> files = getInstrumentFiles();
    // An out-of-range index or a given path means lookup by path. A path that matches no file
    // keeps the index as passed, such as -1 from setStateInformation.
    if (!juce::isPositiveAndBelow (index, files.size()) || path.isNotEmpty())
    {
        // By path: an exact match first, then one without case; the path itself stays.
        const auto matches = [&] (bool ignoreCase)
        {
            for (int i = 0; i < files.size(); ++i)
            {
                const juce::String& candidate = files.getReference (i).getFullPathName();
                if (ignoreCase ? candidate.equalsIgnoreCase (path) : candidate == path)
                    return i;
            }
            return -1;
        };
        // With a listed file /Lib/Piano and a requested /lib/piano, the exact pass gives -1 and
        // the case-blind pass gives the file's index; the request still carries the requested
        // spelling.
        const int found = matches (false) >= 0 ? matches (false) : matches (true);
        if (found >= 0)
            index = found;
    }
    else
    {
        path = files.getReference (index).getFullPathName();
    }

    LoadRequest request;
    request.path = path;
    request.index = index;
    request.block = std::move (stateBlock);
    request.restore = reapplyState;

    bool newLoad = false;
    {
        const std::lock_guard<std::mutex> hold (bookLock);
        // Asking again for the instrument already requested, whether loading or loaded, is dropped
        // unless it brings state to reapply.
        newLoad = path.isNotEmpty() && path != requestedInstrumentPath;
        if (!newLoad && !(reapplyState && !request.block.isEmpty()))
            return;

        // Serials rise by one per accepted request. Jobs compare against them to tell the newest
        // load and the owner of the frozen chunk.
        request.serial = ++requestSerial;
        if (newLoad)
            requestedInstrumentPath = path;
        if (restoredChunk != nullptr)
        {
            // The host gets its own chunk back until this request has been carried out.
            frozenChunk = *restoredChunk;
            chunkFrozen = true;
            chunkOwner = request.serial;
        }
        else if (newLoad && chunkFrozen)
        {
            // The next load request ends a restored chunk's reign once that load ends.
            chunkOwner = request.serial;
        }
    }

    if (newLoad)
    {
        std::string author;
        // The header is read on the caller's thread, only for the overlay colour, before the job
        // is queued.
        const uint32_t colour = MInstrument::readHeader (path.toStdString(), author, true);
        loading.store (true);
        // Recorded so that only the newest load job clears the loading flag.
        latestLoadSerial.store (request.serial);
        editorLink.call (
            [colour] (CEditorCalls& editor)
            {
                editor.setLoadingColour (colour);
                editor.showLoadingOverlay (kOverlayDelayMs);
            });
        threadPool.removeAllJobs (kRunningJobWaitMs);
        threadPool.addJob ([this, request] { loadInstrumentJob (request); });
    }
    else
    {
        // applyStateJob applies the block only if this path is the current instrument when the job
        // runs.
        threadPool.addJob ([this, request] { applyStateJob (request); });
    }
}

void CHLV::loadInstrumentJob (const LoadRequest& request)
{
    if (stopRequested())
        return;

    {
        // The chunk a host gets during the load: the one before it, taken now.
        const std::lock_guard<std::mutex> hold (bookLock);
        // A chunk already frozen by a restore in requestLoad is left as it is.
        if (!chunkFrozen)
        {
            frozenChunk.reset();
            CStateChunk::append (frozenChunk, currentInstrumentPath, instrument);
            chunkFrozen = true;
            chunkOwner = request.serial;
        }
    }

    editorLink.call ([] (CEditorCalls& editor) { editor.setWaitCursor (true); });
    // Audio stays suspended through the file read, the state apply and the flush of pending
    // parameter writes.
    suspendProcessing (true);

    fileReadInProgress.store (true);
    const bool succeeded = instrument.loadFile (request.path.toStdString());
    {
        const std::lock_guard structure (instrument.structureLock);
        // Cleared before the rate is read: prepareToPlay either sees the flag and leaves its
        // rate to this job, or waits for the lock and applies it itself.
        fileReadInProgress.store (false);
        applyPendingSampleRate();
        // The saved block is applied only to a file that loaded; after a failed load it goes
        // unused.
        if (succeeded)
            CStateChunk::apply (instrument, request.block);
    }
    // Called after structureLock is released and before audio resumes.
    flushPendingParameters();

    suspendProcessing (false);
    editorLink.call ([] (CEditorCalls& editor) { editor.setWaitCursor (false); });

    {
        const std::lock_guard<std::mutex> hold (bookLock);
        if (succeeded)
        {
            // For a restore whose path matched no listed file, this stores the -1 the request
            // carried.
            currentInstrumentPath = request.path;
            currentProgram = request.index;
        }
        else if (requestedInstrumentPath == request.path)
        {
            // A failed path may be asked for again (the file may be back by then).
            requestedInstrumentPath.clear();
        }
        // A restore whose load failed keeps its chunk, so saving does not lose the project's
        // instrument and settings.
        if (chunkFrozen && chunkOwner == request.serial && (succeeded || !request.restore))
        {
            chunkFrozen = false;
            frozenChunk.reset();
        }
    }
    lastLoadSucceeded.store (succeeded);
    // An older job finishing after a newer request was made leaves the flag set.
    if (latestLoadSerial.load() == request.serial)
        loading.store (false);

    // onInstrumentLoaded is handed to CMessageThreadCall::run only while an editor exists, with a
    // condition that turns true once the processor is stopping or the editor is gone.
    if (editorLink.hasEditor())
    {
        CMessageThreadCall::run (
            [this, succeeded, path = request.path] (const CMessageThreadCall::Completion& done)
            {
                onInstrumentLoaded (succeeded, path);
                done.complete ({});
            },
            [this] { return stopRequested() || !editorLink.hasEditor(); });
    }
}

// Releases the chunk frozen for this request whether or not the state was applied, so later saves
// report the live instrument again.
void CHLV::applyStateJob (const LoadRequest& request)
{
    if (stopRequested())
        return;

    // Replacing group records is a structural change: the audio thread must not render
    // meanwhile.
    suspendProcessing (true);
    {
        const std::lock_guard structure (instrument.structureLock);
        // Only to the instrument the state was made for, never to one still loaded after its
        // load failed.
        if (getCurrentInstrumentPath() == request.path)
            CStateChunk::apply (instrument, request.block);
    }
    suspendProcessing (false);

    const std::lock_guard<std::mutex> hold (bookLock);
    if (chunkFrozen && chunkOwner == request.serial)
    {
        chunkFrozen = false;
        frozenChunk.reset();
    }
}

// updateHostDisplay runs only after a successful load; a failure shows an alert naming the
// requested path.
void CHLV::onInstrumentLoaded (bool succeeded, const juce::String& path)
{
    editorLink.call (
        [&] (CEditorCalls& editor)
        {
            // A later request keeps its overlay (and its delay) until its own load ends.
            if (!isLoading())
                editor.hideLoadingOverlay();
            if (succeeded)
                editor.instrumentChanged();
        });
    if (succeeded)
        updateHostDisplay();
    else
        editorLink.call ([&] (CEditorCalls& editor)
                         { editor.showAlert (libraryTitle, "Unable to load this instrument: " + path); });
}

//==================================================================================================
juce::String CHLV::locateMissingSample (const juce::String& missingPath)
{
    if (stopRequested())
        return {};

    const CFolderSearch::SamplePath parts = CFolderSearch::splitSamplePath (missingPath);
    const juce::String& parentFolder = parts.folder;
    const juce::String& fileName = parts.fileName;
    auto& properties = settingsFile->getProperties();
    const juce::String missingFolder = properties.getValue (CSettingsFile::kMissingFolderKey);

    // The searches give up as soon as the processor goes.
    const std::function<bool()> stop = [this] { return stopRequested(); };
    // The folder the missing path names is searched first, then the remembered missing-sample
    // folder.
    juce::String found = findFileInFolders (parentFolder, fileName, stop);
    // An empty "missing folder" adds no search (it once meant a whole drive).
    if (found.isEmpty() && missingFolder.isNotEmpty())
        found = findFileInFolders (missingFolder, fileName, stop);
    // No dialog is shown without an editor or without a file name, and an empty result means the
    // sample was not found.
    if (found.isNotEmpty() || !editorLink.hasEditor() || fileName.isEmpty())
        return found;

    // The dialog opens in the remembered folder while it is still a folder, otherwise at a default
    // File.
    const juce::File startFolder =
        CFolderSearch::isFolder (missingFolder) ? juce::File (missingFolder) : juce::File();
    const juce::String chosen = CMessageThreadCall::run (
        [this, fileName, startFolder] (const CMessageThreadCall::Completion& done)
        {
            const bool asked = editorLink.call (
                [&] (CEditorCalls& editor)
                {
                    editor.chooseSampleFolder ("Locate Sample Folder for " + fileName, startFolder,
                                               [done] (const juce::File& folder)
                                               { done.complete (folder.getFullPathName()); });
                });
            // With no editor to ask, the call completes with an empty path, which is handled below
            // as a cancel.
            if (!asked)
                done.complete ({});
        },
        [this] { return stopRequested() || !editorLink.hasEditor(); });

    if (chosen.isEmpty() || stopRequested())
        return {};
    // The chosen folder becomes the remembered one before it is searched, even if that search
    // finds nothing.
    properties.setValue (CSettingsFile::kMissingFolderKey, chosen);
    return findFileInFolders (chosen, fileName, stop);
}

//==================================================================================================
void CHLV::getStateInformation (juce::MemoryBlock& destData)
{
    // While a load or restore is pending, the frozen chunk is returned, so a host saving mid-load
    // gets the state from before the request rather than a partly loaded instrument.
    const std::lock_guard<std::mutex> hold (bookLock);
    if (chunkFrozen)
        destData.append (frozenChunk.getData(), frozenChunk.getSize());
    else
        CStateChunk::append (destData, currentInstrumentPath, instrument);
}

void CHLV::setStateInformation (const void* data, int sizeInBytes)
{
    // Checked whole first: a chunk that fails any check changes nothing.
    auto parsed = CStateChunk::parse (data, sizeInBytes);
    if (!parsed)
        return;

    // The raw bytes are copied so requestLoad can freeze them. Index -1 forces lookup by the
    // stored path, and reapplyState lets a restore of the already requested path still apply its
    // settings.
    const juce::MemoryBlock chunk (data, static_cast<size_t> (sizeInBytes));
    requestLoad (-1, parsed->path, std::move (parsed->block), true, &chunk);
}
