#include "MVoice.h"

void MVoice::stop() noexcept
{
    playing = false;
}
