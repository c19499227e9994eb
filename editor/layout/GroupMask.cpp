#include "GroupMask.h"

#include <cstdint>

std::vector<bool> GroupMask::parse (const juce::String& text, int numGroups)
{
    if (numGroups <= 0)
        return {};

    // The framework's base-10 reading takes every ASCII digit of the text, wherever it
    // stands, and nothing else: blanks, letters and signs are passed over (a leading '-'
    // marks the number negative, but the first multiplication by ten clears that mark on
    // the zero it starts from, so the bits are always those of the digits). Digits are
    // ASCII, so the UTF-8 bytes serve as they are.
    const size_t totalWords = (size_t (numGroups) + 63) / 64;
    const unsigned topBits = unsigned (numGroups % 64);
    const uint64_t topMask = topBits == 0 ? ~uint64_t (0) : (uint64_t (1) << topBits) - 1;

    // m = m * 10 + d modulo 2^numGroups, over the words that hold m so far.
    std::vector<uint64_t> words (totalWords, 0);
    size_t usedWords = 1;
    for (const char* p = text.toRawUTF8(); *p != 0; ++p)
    {
        if (*p < '0' || *p > '9')
            continue;
        uint64_t carry = uint64_t (*p - '0');
        for (size_t i = 0; i < usedWords; ++i)
        {
            const unsigned __int128 product = (unsigned __int128)words[i] * 10u + carry;
            words[i] = uint64_t (product);
            carry = uint64_t (product >> 64);
        }
        if (carry != 0 && usedWords < totalWords)
            words[usedWords++] = carry;
        if (usedWords == totalWords)
            words.back() &= topMask;
    }

    std::vector<bool> selected (size_t (numGroups), false);
    for (size_t bit = 0; bit < size_t (numGroups); ++bit)
        selected[bit] = ((words[bit / 64] >> (bit % 64)) & 1u) != 0;
    return selected;
}
