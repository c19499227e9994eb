#pragma once

// A voice of the pool: playback state only, pointing at the zone it plays.
class MVoice
{
public:
    virtual ~MVoice() = default;

    // Ends the voice at once, without release.
    virtual void stop() noexcept;

    bool playing = false;
};
