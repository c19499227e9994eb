#pragma once

#include <cstdio>
#include <memory>

// Closes a C stream when its owner goes.
struct FileCloser
{
    void operator() (std::FILE* stream) const noexcept
    {
        if (stream != nullptr)
            std::fclose (stream);
    }
};

using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;
