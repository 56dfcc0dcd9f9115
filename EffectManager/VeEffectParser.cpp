/*
 * Copies the bytes of an already open effect file into a string, and logs the cause of each
 * failure itself, so callers need no message of their own.
 */
#include "EffectManager/VeEffectParser.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"

bool VeEffectParser::ReadEffectFile(VeFile* file, VeString* contents)
{
    if (!contents)
    {
        VeLogManager::GetRef()->Log("pFileContents is NULL", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    if (!file || !file->IsValid())
    {
        VeLogManager::GetRef()->Log("rEffectFile is is invalid", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    int size = 0;
    char* text = VeFile::ReadFileToBuffer(file, &size);
    if (!text)
    {
        VeString message;
        message.Format("Error reading effect file \"%s\"", file->GetFileName().GetText());
        VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    // The first write to contents, which therefore keeps its old text on each failure above.
    contents->Assign(text, 0, size);
    delete[] text;
    return true;
}
