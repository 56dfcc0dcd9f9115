/*
 * Holds the state of one particle-file scan in two globals, a context and a builder, and reads the
 * file's text. BeginParticleFileScan copies the text and starts the scanner on it,
 * CountParticleFileLine advances the line, reports take their place from the context, and
 * EndParticleFileScan frees it. There is one context for the process, so scans must run one after
 * another.
 */
#include "ParticleSystem/VeParticleParser.h"

#include <cstring>

#include "ParticleSystem/VeParticleScanner.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"

namespace
{

struct ParseContext
{
    VeString fileName;
    int32_t line;
    // The file text followed by two NUL bytes.
    char* text;
};

ParseContext* g_context = nullptr;
VeParticleBuilderBase* g_builder = nullptr;

const char* const kNoFile = "<none>";

void Report(const VeString& message, VeLogMessageType level)
{
    if (g_context)
        VeLogManager::GetRef()->Log(message, level, g_context->fileName.GetText(), g_context->line);
    else
        VeLogManager::GetRef()->Log(message, level, kNoFile, 0);
}

}  // namespace

// contents is assigned only once the read has succeeded; the read buffer belongs to this function
// and is freed here.
bool ReadParticleFile(VeString* contents, VeFile& file)
{
    if (!contents)
    {
        VeLogManager::GetRef()->Log("pFileContents is NULL", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    if (!file.IsValid())
    {
        VeLogManager::GetRef()->Log("rParticleFile is is invalid", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    int size = 0;
    char* text = VeFile::ReadFileToBuffer(&file, &size);
    if (!text)
    {
        VeString message;
        message.Format("Error reading particle file \"%s\"", file.GetFileName().GetText());
        VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    contents->Assign(text, 0, size);
    delete[] text;
    return true;
}

// Ends a scan that is still open, so its context does not leak. The builder is set after that
// call, which would clear it again.
void BeginParticleFileScan(const VeString& fileName, const VeString& text, VeParticleBuilderBase* builder)
{
    EndParticleFileScan();
    g_builder = builder;
    g_context = new ParseContext;
    g_context->fileName = fileName;
    g_context->line = 1;
    // Stops at a NUL inside the text. Five characters take a buffer of 7 bytes, with the NULs at 5
    // and 6.
    const size_t length = strnlen(text.GetText(), (size_t)text.GetLength());
    g_context->text = new char[length + 2];
    memcpy(g_context->text, text.GetText(), length);
    g_context->text[length] = '\0';
    g_context->text[length + 1] = '\0';
    VeParticleScanner::Start(g_context->text);
}

// May be called with no scan open. The scanner is taken off the text before the text is freed.
void EndParticleFileScan()
{
    g_builder = nullptr;
    VeParticleScanner::Start(nullptr);
    if (!g_context)
        return;
    delete[] g_context->text;
    delete g_context;
    g_context = nullptr;
}

VeString GetParticleFileName()
{
    return g_context ? g_context->fileName : VeString(kNoFile);
}

int32_t GetParticleFileLine()
{
    return g_context ? g_context->line : 0;
}

VeParticleBuilderBase* GetParticleBuilder()
{
    return g_builder;
}

void ReportParticleFileError(const VeString& message)
{
    Report(message, VE_LOG_ERROR);
}

void ReportParticleFileError(const char* message)
{
    Report(VeString(message), VE_LOG_ERROR);
}

void ReportParticleFileWarning(const VeString& message)
{
    Report(message, VE_LOG_WARNING);
}

const char* GetParticleScanText()
{
    return g_context ? g_context->text : nullptr;
}

void CountParticleFileLine()
{
    if (g_context)
        ++g_context->line;
}
