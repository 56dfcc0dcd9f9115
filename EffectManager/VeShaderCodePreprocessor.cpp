/*
 * Expands $include and $insert directives in a shader's code by splicing in named code blocks of
 * the same shading language, and writes #line directives so that compiler messages still point to
 * the source files. Process sets up a single shared run state, pushes the shader as the first
 * buffer and lets Scan apply one rule at a time to the top of a stack of buffers. A directive
 * pushes another block, and the end of a block pops back to the one that named it. Comments are
 * copied unexpanded. An error is logged and ends the run with false.
 */
#include "EffectManager/VeShaderCodePreprocessor.h"
#include "foundation/VeLogManager.h"

#include <cstdio>
#include <cstring>

namespace
{

enum ScanState
{
    // EXPECT_NAME lies between the directive word and the opening quote, IN_NAME between the two
    // quotes.
    STATE_NORMAL,
    STATE_EXPECT_NAME,
    STATE_IN_NAME,
    STATE_COMMENT
};

enum DirectiveMode
{
    // An include gives a block at most once per run, while an insert repeats it each time but must
    // not nest inside itself.
    MODE_INCLUDE,
    MODE_INSERT
};

// One block being scanned: the code is read in place from its record, which
// outlives the run.
struct InputBuffer
{
    const VeEffectCodeBlock* block = nullptr;
    // Starts at the block's startLine and goes up with each line feed consumed, so it tells where
    // to resume after a nested block.
    int32_t line = 0;
    int position = 0;
};

// The state of the one run in progress.
struct RunState
{
    const VeShaderCodePreprocessor* preprocessor = nullptr;
    VeString* output = nullptr;
    int outputStart = 0;
    int language = VE_SHADING_LANGUAGE_HLSL;
    VeString blockName;
    // Names expanded so far by either directive; a later $include of one of them adds nothing.
    VeArray<VeString> included;
    VeArray<InputBuffer> stack;
    int commentDepth = 0;
    ScanState state = STATE_NORMAL;
    DirectiveMode mode = MODE_INCLUDE;

    // Leaves outputStart, language and mode alone: Process sets the first two for each run, and
    // mode is set by a directive before anything reads it.
    void Clear()
    {
        preprocessor = nullptr;
        output = nullptr;
        blockName.Clear();
        included.Clear();
        stack.Clear();
        commentDepth = 0;
        state = STATE_NORMAL;
    }
};

// One state serves the whole program, so a second Process must not start before the first has
// returned.
RunState& Run()
{
    static RunState run;
    return run;
}

// Appends grow the output by doubling, not to the exact size.
void Reserve(VeString& out, int extra)
{
    // Computed in 64 bits so that the sum cannot overflow an int.
    const long long need = (long long)out.GetLength() + extra + 1;
    if (need <= out.GetCapacity())
        return;
    // With capacity 128 and a need of 151 this reserves 256; with a need of 501 it reserves 501.
    // Where doubling would pass the int range, the exact need is used.
    const long long doubled = 2LL * out.GetCapacity();
    out.Reserve(int(need > doubled || doubled > 0x7fffffff ? need : doubled), true);
}

void AppendRange(VeString& out, const VeString& text, int start, int count)
{
    Reserve(out, count);
    out.Append(text, start, count);
}

const char* DirectiveName(DirectiveMode mode)
{
    return mode == MODE_INCLUDE ? "$include" : "$insert";
}

// Logged at the top buffer's file and line.
bool Fail(const VeString& message)
{
    RunState& run = Run();
    const char* file = nullptr;
    int line = -1;
    if (run.stack.GetCount() > 0)
    {
        const InputBuffer& top = run.stack.Back();
        file = top.block->fileName.GetText();
        line = top.line + 1;
    }
    VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, file, line);
    return false;
}

void AppendLineDirective(int32_t line, const VeString& fileName)
{
    VeString& out = *Run().output;
    char number[32];
    // GLSL numbers the line after the directive as the given number + 1.
    if (Run().language == VE_SHADING_LANGUAGE_GLSL)
        snprintf(number, sizeof(number), "#line %lld\n", (long long)line - 1);
    else
        snprintf(number, sizeof(number), "#line %u \"", (unsigned)line);
    // The 36 covers the number text of at most 31 characters, a leading line feed, and the closing
    // quote with its line feed.
    Reserve(out, fileName.GetLength() + 36);
    // A directive must begin its own line, yet an expansion can happen in the middle of one.
    if (!out.IsEmpty() && out[out.GetLength() - 1] != '\n')
        out += '\n';
    out += number;
    if (Run().language != VE_SHADING_LANGUAGE_GLSL)
    {
        out += fileName;
        out += "\"\n";
    }
}

void PushBlock(const VeEffectCodeBlock* block)
{
    AppendLineDirective(block->startLine, block->fileName);
    InputBuffer buffer;
    buffer.block = block;
    buffer.line = block->startLine;
    Run().stack.PushBack(buffer);
}

// The length of "word" followed by one or more blanks or tabs at text, or 0.
int MatchDirective(const char* text, int length, const char* word)
{
    const int n = (int)strlen(word);
    // Requiring length above n makes text[n] readable. "$include" followed by two blanks gives 10,
    // while "$includes" gives 0 and stays ordinary text.
    if (length <= n || memcmp(text, word, n) != 0 || (text[n] != ' ' && text[n] != '\t'))
        return 0;
    int end = n;
    while (end < length && (text[end] == ' ' || text[end] == '\t'))
        ++end;
    return end;
}

// Includes or inserts the block named in the run's block name.
bool ExpandBlock()
{
    RunState& run = Run();
    const VeString name = run.blockName;
    const VeEffectCodeBlock* block = run.preprocessor->FindCodeBlock(name, run.language);
    if (!block)
    {
        VeString message;
        message.Format("Trying to %s undefined code block \"%s\", or shading language does not match",
                       DirectiveName(run.mode), name.GetText());
        return Fail(message);
    }
    if (run.mode == MODE_INCLUDE)
    {
        // Skipping a known name counts as success, and it also ends include cycles: if A includes
        // B and B includes A, the second A adds nothing.
        for (const VeString& done : run.included)
            if (done == name)
                return true;
    }
    else
    {
        // Only blocks still open count, so inserting the same block twice in a row is allowed.
        for (const InputBuffer& open : run.stack)
            if (open.block->name == name)
            {
                VeString message;
                message.Format("Recursive %s detected for code block\"%s\"", DirectiveName(run.mode), name.GetText());
                return Fail(message);
            }
    }
    // Inserts are recorded as well, so an $include after an $insert of the same block is skipped.
    run.included.PushBack(name);
    PushBlock(block);
    return true;
}

// The top buffer is used up.
bool EndBuffer(bool& finished)
{
    RunState& run = Run();
    // A name or a block comment must end in the block where it began; it cannot run on into the
    // enclosing one.
    if (run.state == STATE_IN_NAME)
        return Fail("Unterminated string!");
    if (run.state == STATE_COMMENT)
        return Fail("Unterminated block comment!");
    if (run.stack.IsEmpty())
        return Fail("Unbalanced stack");
    run.stack.PopBack();
    if (run.stack.IsEmpty())
    {
        finished = true;
        return true;
    }
    const InputBuffer& top = run.stack.Back();
    // Puts the compiler back at the enclosing block's file and line after the nested text.
    AppendLineDirective(top.line, top.block->fileName);
    return true;
}

// Copies a line feed, counting it, or plain text up to the next line feed,
// '/' or stop, the characters that may start another rule.
bool CopyText(InputBuffer& top, const char* text, int left, char stop)
{
    VeString& out = *Run().output;
    if (text[0] == '\n')
    {
        out += '\n';
        ++top.line;
        ++top.position;
        return true;
    }
    // The first character is taken even if it is '/' or stop, because the caller found no rule for
    // it. Each call therefore moves forward: "a/b" is copied as "a" and then "/b".
    int n = 1;
    while (n < left && text[n] != '/' && text[n] != stop && text[n] != '\n')
        ++n;
    AppendRange(out, top.block->code, top.position, n);
    top.position += n;
    return true;
}

// One rule of the current state at the top buffer's position.
bool ScanStep(InputBuffer& top)
{
    RunState& run = Run();
    VeString& out = *run.output;
    const VeString& code = top.block->code;
    const char* text = code.GetText() + top.position;
    const int left = code.GetLength() - top.position;
    const char c = text[0];
    const char next = left > 1 ? text[1] : 0;

    switch (run.state)
    {
    case STATE_NORMAL:
    {
        // Taking the whole comment at once keeps directives inside it from being expanded. The
        // line feed is left for CopyText, which counts it.
        if (c == '/' && next == '/')
        {
            // The rest of the line, without its line feed.
            const char* end = (const char*)memchr(text, '\n', left);
            const int n = end ? int(end - text) : left;
            AppendRange(out, code, top.position, n);
            top.position += n;
            return true;
        }
        if (c == '/' && next == '*')
        {
            AppendRange(out, code, top.position, 2);
            top.position += 2;
            run.commentDepth = 1;
            run.state = STATE_COMMENT;
            return true;
        }
        if (c == '$')
        {
            int n = MatchDirective(text, left, "$include");
            if (n)
                run.mode = MODE_INCLUDE;
            else if ((n = MatchDirective(text, left, "$insert")) != 0)
                run.mode = MODE_INSERT;
            if (n)
            {
                // The directive itself is not copied to the output.
                top.position += n;
                run.state = STATE_EXPECT_NAME;
                return true;
            }
        }
        return CopyText(top, text, left, '$');
    }
    case STATE_EXPECT_NAME:
        if (c == '"')
        {
            run.blockName.Clear();
            run.state = STATE_IN_NAME;
        }
        else if (c == '\n')
        {
            // The name may follow on a later line; the line feed stays so
            // that later lines keep their numbers.
            out += '\n';
            ++top.line;
        }
        else if (c != ' ' && c != '\t')
        {
            VeString message = "Missing name string after ";
            message += DirectiveName(run.mode);
            return Fail(message);
        }
        ++top.position;
        return true;
    case STATE_IN_NAME:
        if (c == '\\' && (next == '"' || next == '\\'))
        {
            run.blockName += next;
            top.position += 2;
            return true;
        }
        if (c == '\n')
            return Fail("Unterminated string!");
        // Must come before ExpandBlock: the enclosing buffer has to resume after the closing
        // quote, and pushing a block may move the stack's elements, leaving top invalid.
        ++top.position;
        if (c != '"')
        {
            run.blockName += c;
            return true;
        }
        run.state = STATE_NORMAL;
        return ExpandBlock();
    case STATE_COMMENT:
    {
        if ((c == '/' && next == '*') || (c == '*' && next == '/'))
        {
            AppendRange(out, code, top.position, 2);
            top.position += 2;
            if (c == '/')
                ++run.commentDepth;
            else if (--run.commentDepth == 0)
                run.state = STATE_NORMAL;
            return true;
        }
        return CopyText(top, text, left, '*');
    }
    }
    return false;
}

bool Scan()
{
    RunState& run = Run();
    for (;;)
    {
        // Fetched anew in each round, since the previous step may have pushed or popped a buffer.
        InputBuffer& top = run.stack.Back();
        if (top.position >= top.block->code.GetLength())
        {
            bool finished = false;
            if (!EndBuffer(finished))
                return false;
            if (finished)
                return true;
            continue;
        }
        if (!ScanStep(top))
            return false;
        // Repeated inserts can double the text at every level.
        if (run.output->GetLength() - run.outputStart > VeShaderCodePreprocessor::kMaxExpandedSize)
            return Fail("Shader code too large after $include/$insert expansion");
    }
}

} // namespace

// Appends to output and does not clear it. After a failure the text expanded so far remains there,
// so the caller must heed the result.
bool VeShaderCodePreprocessor::Process(const VeEffectCodeBlock* shader, VeString* output)
{
    if (!output || !shader)
        return false;
    const long long wanted = (long long)output->GetLength() + shader->code.GetLength() + 1;
    if (wanted > output->GetCapacity() && wanted <= kMaxExpandedSize)
        output->Reserve((int)wanted, true);

    RunState& run = Run();
    run.Clear();
    run.preprocessor = this;
    run.output = output;
    // Taken before PushBlock, which already writes the first #line directive.
    run.outputStart = output->GetLength();
    run.language = shader->language;
    PushBlock(shader);
    const bool ok = Scan();
    // Drops the pointers to the caller's output and blocks, which may not live beyond this call.
    run.Clear();
    return ok;
}

const VeEffectCodeBlock* VeShaderCodePreprocessor::FindCodeBlock(const VeString& name, int language) const
{
    if (!m_codeBlocks)
    {
        VeLogManager::GetRef()->Log("Code block array not set\n", VE_LOG_ERROR, __FILE__, __LINE__);
        return nullptr;
    }
    // The first match wins. The language is part of the key, so an HLSL and a GLSL block can share
    // a name.
    for (const VeEffectCodeBlock* block : *m_codeBlocks)
        if (block && block->language == language && block->name == name)
            return block;
    return nullptr;
}
