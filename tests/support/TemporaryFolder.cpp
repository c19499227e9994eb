/*
 * Creates a uniquely named folder with mkdtemp at construction and throws if that fails;
 * destruction deletes it recursively and ignores errors.
 */
#include "TemporaryFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

TemporaryFolder::TemporaryFolder()
{
    auto pattern = (std::filesystem::temp_directory_path() / "orbelline-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary folder");
    folder = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}
