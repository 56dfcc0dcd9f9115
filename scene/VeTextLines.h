#pragma once
// The object-archive text files read as lines and tokens that point into one
// buffer holding the whole file, so that parsing a line allocates nothing
// but the strings it keeps. Lines end at CR, LF or CR LF; tokens are the
// pieces between single blanks, empty pieces included.

#include "foundation/VeArray.h"
#include "foundation/VeString.h"

#include <cstring>

class VeFile;

// A piece of a line: its text (not NUL-terminated) and length.
struct VeTextToken
{
    const char* text;
    int length;

    bool IsEmpty() const { return length == 0; }
    bool operator==(const char* word) const
    {
        const size_t n = std::strlen(word);
        return n == static_cast<size_t>(length) && std::memcmp(text, word, n) == 0;
    }
    bool operator!=(const char* word) const { return !(*this == word); }
    VeString ToString() const;
};

typedef VeArray<VeTextToken> VeTextTokens;

class VeTextLines
{
public:
    VeTextLines() : m_buffer(nullptr) {}
    ~VeTextLines() { delete[] m_buffer; }

    // Reads the whole file; false when it cannot be read. With dropEmpty,
    // empty lines are left out.
    bool Read(VeFile* file, bool dropEmpty);

    uint32_t GetCount() const { return m_lines.GetCount(); }
    const VeTextToken& operator[](uint32_t i) const { return m_lines[i]; }

    // Splits line at every single blank into tokens (reusing its storage);
    // with trim, trailing blanks are cut first. There is always at least
    // one token.
    static void Split(const VeTextToken& line, bool trim, VeTextTokens& tokens);

    // VeString::ToInt and ToFloat of a token; scratch holds its text.
    static bool ToInt(const VeTextToken& token, VeString& scratch, int32_t* out);
    static bool ToFloat(const VeTextToken& token, VeString& scratch, float* out);

private:
    VeTextLines(const VeTextLines&) = delete;
    VeTextLines& operator=(const VeTextLines&) = delete;

    char* m_buffer;
    VeTextTokens m_lines;
};
