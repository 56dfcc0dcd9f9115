/*
 * Cuts a file held in memory into lines, and lines into tokens, without copying text; numbers are
 * converted through a caller's scratch string. Tokens point into the buffer, so they become
 * invalid when the reader is destroyed or reads again.
 */
#include "scene/VeTextLines.h"

#include "foundation/VeFile.h"

VeString VeTextToken::ToString() const
{
    VeString text;
    if (length > 0)
        text.Append(this->text, 0, length);
    return text;
}

bool VeTextLines::Read(VeFile* file, bool dropEmpty)
{
    delete[] m_buffer;
    m_lines.Resize(0);
    int size = 0;
    m_buffer = VeFile::ReadFileToBuffer(file, &size);
    if (!m_buffer)
        return false;
    int start = 0;
    // Runs one step past the text so that the end closes the last line. "a\n\nb" gives "a", "" and
    // "b", or just "a" and "b" with dropEmpty.
    for (int i = 0; i <= size; ++i)
    {
        const bool atEnd = i == size;
        const char c = atEnd ? 0 : m_buffer[i];
        if (!atEnd && c != '\r' && c != '\n')
            continue;
        // The text after the last line break is a line only when not empty.
        if (!(atEnd && start == size) && (!dropEmpty || i > start))
            m_lines.PushBack(VeTextToken{m_buffer + start, i - start});
        // Skips the LF of a CR LF pair, which would otherwise count as an extra empty line.
        if (c == '\r' && i + 1 < size && m_buffer[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return true;
}

void VeTextLines::Split(const VeTextToken& line, bool trim, VeTextTokens& tokens)
{
    int length = line.length;
    if (trim)
        while (length > 0 && line.text[length - 1] == ' ')
            --length;
    tokens.Resize(0);
    int start = 0;
    // The step at i == length emits the last token: "a  b" with two blanks gives "a", "" and "b",
    // and an empty line gives one empty token.
    for (int i = 0; i <= length; ++i)
    {
        if (i < length && line.text[i] != ' ')
            continue;
        tokens.PushBack(VeTextToken{line.text + start, i - start});
        start = i + 1;
    }
}

namespace
{

// Copies token into scratch; false when the token holds a NUL, which would
// cut the copy short.
bool CopyToken(const VeTextToken& token, VeString& scratch)
{
    scratch = "";
    if (token.length > 0)
        scratch.Append(token.text, 0, token.length);
    return static_cast<int>(std::strlen(scratch.GetText())) == token.length;
}

} // namespace

bool VeTextLines::ToInt(const VeTextToken& token, VeString& scratch, int32_t* out)
{
    // The local value leaves *out untouched on failure.
    int value = 0;
    if (!CopyToken(token, scratch) || !scratch.ToInt(&value))
        return false;
    *out = value;
    return true;
}

bool VeTextLines::ToFloat(const VeTextToken& token, VeString& scratch, float* out)
{
    return CopyToken(token, scratch) && scratch.ToFloat(out);
}
