/*
 * Parses the morph target text into a new object that the caller owns. Six fixed lines come first,
 * then the declared number of target lines. Failures are logged and return null, and the partly
 * built object is freed on the way out.
 */
#include "scene/VeMorphTargetInfo.h"

#include <memory>

#include "foundation/VeLogManager.h"

namespace
{

void LogError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

const char kSyntaxError[] = "Syntax error in morph target info file.";

} // namespace

VeMorphTargetInfo* VeMorphTargetInfo::CreateFromText(const VeString& text)
{
    const VeStringList lines = text.Split("\n");
    VeArray<const VeString*> line;
    // Pointers into the split list give access by line number; that list must outlive them.
    for (const VeString& l : lines)
        line.PushBack(&l);
    if (line.GetCount() < 6)
    {
        LogError("Not enough lines in morph target info file!", __LINE__);
        return nullptr;
    }
    if (!(*line[0] == "[VeMorphTargetInfo v1]"))
    {
        LogError("Unsupported morph target info file version! You may need to re-build Velko.", __LINE__);
        return nullptr;
    }
    std::unique_ptr<VeMorphTargetInfo> info(new VeMorphTargetInfo());
    info->textureName = *line[1];
    info->effectFileName = *line[2];
    info->streamName = *line[3];
    int vertexCount = 0, count = 0;
    // Counts come from the archive: a negative one is refused.
    if (!line[4]->ToInt(&vertexCount) || !line[5]->ToInt(&count) || vertexCount < 0 || count < 0)
    {
        LogError(kSyntaxError, __LINE__);
        return nullptr;
    }
    info->vertexCount = vertexCount;
    // At least six lines are certain here, so the subtraction cannot wrap. Ten lines leave room
    // for four targets: a count of five is refused, while surplus lines are ignored.
    if ((uint64_t)line.GetCount() - 6 < (uint64_t)count)
    {
        LogError("Not enough lines in morph target data file.", __LINE__);
        return nullptr;
    }
    for (uint32_t i = 0; i < (uint32_t)count; ++i)
    {
        const VeStringList tokens = line[6 + i]->Split(" ");
        if (tokens.GetCount() != 2)
        {
            LogError(kSyntaxError, __LINE__);
            return nullptr;
        }
        Target target;
        target.name = tokens.GetFirst()->value;
        target.curveName = tokens.GetLast()->value;
        info->targets.PushBack(target);
    }
    // Hands ownership to the caller; earlier returns let the unique_ptr delete the object.
    return info.release();
}
