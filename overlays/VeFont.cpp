/*
 * Holds what the fonts share: fallback drawing methods that log an error and return false, the
 * search path, and the two factories. CreateCustomFont finds a font archive through the search
 * path, reads its items, and joins effect, texture and metrics into a VeCustomFont. Directories
 * and archives therefore have to be added with AddSearchPath before the custom fonts in them are
 * created.
 */
#include "overlays/VeFont.h"

#include "EffectManager/VeEffectManager.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeSearchPath.h"
#include "foundation/VeZipArchive.h"
#include "overlays/D3D10/VeD3DX10Font.h"
#include "overlays/VeCustomFont.h"
#include "scene/VeModelData.h"
#include "scene/VeObjectUtils.h"

namespace
{

// Built before main and destroyed after it returns, never first made while
// frames run.
VeSearchPath g_fontSearchPath;

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

} // namespace

bool VeFont::RenderTextCentered(float, const VeString&, const VeVector4&)
{
    LogError("RenderTextCenteredH() not implemented for this font!", __LINE__);
    return false;
}

bool VeFont::RenderText(int32_t, int32_t, int32_t, int32_t, const VeString&, const VeVector4&)
{
    LogError("RenderText() not implemented!", __LINE__);
    return false;
}

int64_t VeFont::TruncatePixels(double value)
{
    // NaN is unequal to itself and would also slip through both range tests below, so it is caught
    // here, before a cast that is undefined for it.
    if (!(value == value))
        return 0;
    // The limits are tested before the cast: 3e9 gives 2147483647, while -1.9 passes both tests
    // and gives -1.
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return (int64_t)value;
}

VeSearchPath& VeFont::GetSearchPath()
{
    return g_fontSearchPath;
}

void VeFont::AddSearchPath(const VeString& path)
{
    g_fontSearchPath.AddArchive(path);
}

VeFont* VeFont::CreateSystemFont(const VeString& faceName, uint32_t height, bool bold, bool italic)
{
    return VeD3DX10Font::Create(faceName, height, bold, italic);
}

VeFont* VeFont::CreateCustomFont(const VeString& fileName, uint32_t size, const VeString& effectFileName)
{
    VeString fullPath;
    if (!g_fontSearchPath.FileExists(fileName, &fullPath))
    {
        LogError("Font file: " + fileName + " not found in search path.", __LINE__);
        return nullptr;
    }
    // The archive closes when creation ends, whatever the outcome.
    VeZipArchive archive(fullPath);
    VeModelData* data = VeModelData::LoadFromArchive(&archive, true);
    if (!data)
    {
        LogError("Unable to load font file: " + fileName, __LINE__);
        return nullptr;
    }
    VeFont* font = nullptr;
    VeEffectPtr effect = VeEffectManager::GetRef()->LoadEffect(effectFileName);
    VeModelDataManifestEntry* textureEntry = nullptr;
    VeCountedPtr<VeCustomFontMetrics> metrics;
    if (!effect.IsValid())
        LogError("Unable to load font effect file: " + effectFileName, __LINE__);
    else if (VeCustomFont::ReadFontItems(data, fileName, &textureEntry, &metrics))
    {
        // The archive is handed on as well, so it has to be open still at this point.
        VeGPUTexturePtr texture = VeObjectUtils::CreateGPUTexture(textureEntry, fileName, &archive);
        if (!texture.IsValid())
            LogError("Error creating GPU resource for font texture.", __LINE__);
        else
            font = new VeCustomFont(size, effect, texture, metrics);
    }
    // Deleted only after the texture has been made from the entry found through data. The failures
    // above that leave font null pass here too.
    delete data;
    return font;
}
