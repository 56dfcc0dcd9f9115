/*
 * Turns parsed effect source into Direct3D 10 objects. The Create methods supply the concrete
 * effect, technique, pass and sampler types that the base builder works with, and CompileShader
 * hands byte code to the pass in currentPass. The byte code comes from GetByteCode, which checks
 * the names, derives profile and flags, and tries the shader cache before it compiles and stores.
 * Finalize comes last, once the passes have their shaders. The current pass, current sampler and
 * effect are state kept by the base class, while the profile, flag and byte code functions are
 * static and depend only on their arguments.
 */
#include "EffectManager/D3D10/VeD3D10EffectBuilder.h"

#include <d3d10shader.h>

#include <cstring>
#include <string>

#include "EffectManager/D3D10/VeD3D10EffectPass.h"
#include "EffectManager/D3D10/VeD3D10Sampler.h"
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectCodeBlock.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectScanner.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeShaderCache.h"
#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"

namespace {

// The line is a parameter because __LINE__ expands where it is written, so each caller passes its
// own.
void Log(const VeString& text, VeLogMessageType level, int line)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

// A null map counts as having no keys, so callers need not check their options first.
bool Has(const VeAnnotationMap* options, const char* key)
{
    return options && options->FindKey(key).IsValid();
}

// Plain ASCII ranges, so the result does not depend on the locale and bytes outside ASCII are
// refused.
bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A letter or "_", then letters, digits and "_": nothing a file name could
// take as a directory.
bool IsIdentifier(const VeString& text)
{
    const char* p = text.GetText();
    // An empty text fails here, on its terminator, before the loop could step past the end.
    // "main_2" passes; "2main" and "a/b" do not.
    if (!IsLetter(*p))
        return false;
    for (++p; *p; ++p)
        if (!IsLetter(*p) && !IsDigit(*p))
            return false;
    return true;
}

// "vs", "gs" or "ps", "_", a digit, "_", a digit.
bool IsProfileName(const VeString& text)
{
    const char* p = text.GetText();
    // The length is tested first, so the fixed indices stay inside the text. Only the form is
    // checked: "ps_4_0" and "vs_9_9" pass, "ps_4_10" does not, and whether the profile exists or
    // suits the stage is left to the compiler.
    return std::strlen(p) == 6 && (p[0] == 'v' || p[0] == 'g' || p[0] == 'p') && p[1] == 's' && p[2] == '_' &&
           IsDigit(p[3]) && p[4] == '_' && IsDigit(p[5]);
}

}  // namespace

VeD3D10EffectBuilder::~VeD3D10EffectBuilder() {}

bool VeD3D10EffectBuilder::EndSampler()
{
    // The state object is made while currentSampler is still set. If that fails, the base does not
    // end the sampler.
    if (currentSampler && !currentSampler->CreateResource())
        return false;
    return VeEffectBuilder::EndSampler();
}

bool VeD3D10EffectBuilder::Finalize()
{
    if (!VeEffectBuilder::Finalize())
        return false;
    // The default effect's passes keep their byte code: passes of other
    // effects are cloned from the default pass.
    if (isDefaultEffect || !effect)
        return true;
    // The cast holds because CreatePass makes only passes of this type. The first failure stops
    // the loop, with the passes before it already final.
    for (VeEffectTechnique* technique : effect->GetTechniques())
        for (VeEffectPass* pass : technique->GetOwnPasses())
            if (!static_cast<VeD3D10EffectPass*>(pass)->Finalize())
                return false;
    return true;
}

bool VeD3D10EffectBuilder::ParseShaderOptions(int32_t stage, const VeAnnotationMap* options, int32_t& language,
                                              VeString& entryPoint, VeString& dumpName)
{
    // Checked here because GetCompileFlags would accept both keys and quietly let AvoidFlowControl
    // win.
    if (Has(options, "AvoidFlowControl") && Has(options, "PreferFlowControl"))
    {
        Log("AvoidFlowControl and PreferFlowControl are mutually exclusive.", VE_LOG_ERROR, __LINE__);
        return false;
    }
    return VeEffectBuilder::ParseShaderOptions(stage, options, language, entryPoint, dumpName);
}

// A string annotation is returned as it stands, even if it is malformed or names another stage;
// GetByteCode checks its form before using it.
VeString VeD3D10EffectBuilder::GetCompileProfile(int32_t stage, const VeAnnotationMap* options)
{
    VeAnnotationValuePtr profile = options ? options->FindKey("Profile") : VeAnnotationValuePtr();
    if (profile.IsValid())
    {
        if (profile->GetType() == VeAnnotationValue::STRING)
            return *profile->GetString();
        // Only a warning: the stage's default profile is used instead.
        Log("Ignoring shader annotation \"profile\" because it is not of type STRING.", VE_LOG_WARNING, __LINE__);
    }
    static const char* const defaults[] = {"vs_4_0", "gs_4_0", "ps_4_0"};
    return stage >= 0 && stage < 3 ? VeString(defaults[stage]) : VeString();
}

uint32_t VeD3D10EffectBuilder::GetCompileFlags(const VeAnnotationMap* options)
{
    uint32_t flags = 0;
    // At most one of the two flow-control flags is ever set. AvoidFlowControl together with
    // SkipOptimization, for example, gives 0x200 | 0x4 = 0x204.
    if (Has(options, "AvoidFlowControl"))
        flags |= AVOID_FLOW_CONTROL;
    else if (Has(options, "PreferFlowControl"))
        flags |= PREFER_FLOW_CONTROL;
    if (Has(options, "SkipOptimization"))
        flags |= SKIP_OPTIMIZATION;
    if (Has(options, "EnableD3D9Compatibility"))
        flags |= ENABLE_D3D9_COMPATIBILITY;
    return flags;
}

// The digest covers only macros and code, so the flags have to appear in the cache name; otherwise
// one source compiled with different flags would share an entry. Flags 0x204 give "_Fa__Od_", no
// flags give an empty suffix. A new compile flag needs a suffix here as well.
VeString VeD3D10EffectBuilder::GetShaderCacheFlagSuffix(uint32_t flags)
{
    VeString suffix;
    if (flags & AVOID_FLOW_CONTROL)
        suffix += "_Fa_";
    if (flags & PREFER_FLOW_CONTROL)
        suffix += "_Fp_";
    if (flags & SKIP_OPTIMIZATION)
        suffix += "_Od_";
    if (flags & ENABLE_D3D9_COMPATIBILITY)
        suffix += "_Gec_";
    return suffix;
}

ID3D10Blob* VeD3D10EffectBuilder::LoadCachedShader(VeShaderCache* cache, const VeString& prefix,
                                                   const VeMD5Hash& digest)
{
    // No cache is treated as a miss, so the caller simply compiles.
    if (!cache)
        return nullptr;
    VeCountedPtr<VeMemoryBuffer> data = cache->Load(prefix, digest);
    if (!data.IsValid())
        return nullptr;
    ID3D10Blob* blob = nullptr;
    if (FAILED(D3D10CreateBlob(data->GetSize(), &blob)) || !blob)
    {
        Log("Error creating D3D10 blob for cached shader.", VE_LOG_ERROR, __LINE__);
        return nullptr;
    }
    if (data->GetSize())
        std::memcpy(blob->GetBufferPointer(), data->GetData(), data->GetSize());
    // Only byte code of this layer in its current format is a hit: anything
    // truncated, damaged, foreign or older is compiled again and replaced.
    ID3D10ShaderReflection* reflection = nullptr;
    // Reflection serves only as a test of the bytes. A failure is not logged, because the caller
    // recovers by compiling.
    if (FAILED(D3D10ReflectShader(blob->GetBufferPointer(), blob->GetBufferSize(), &reflection)) || !reflection)
    {
        blob->Release();
        return nullptr;
    }
    reflection->Release();
    return blob;
}

ID3D10Blob* VeD3D10EffectBuilder::GetByteCode(int32_t stage, const VeString& code, const VeString& entryPoint,
                                              int32_t language, const VeAnnotationMap* options,
                                              const VeHashMap<VeString, VeString>& macros, VeShaderCache* cache,
                                              uint32_t* flagsOut)
{
    if (language != VE_SHADING_LANGUAGE_HLSL)
    {
        Log("Unsupported shading language", VE_LOG_ERROR, __LINE__);
        return nullptr;
    }
    // The entry point and the profile become part of a cache file name.
    if (!IsIdentifier(entryPoint))
    {
        VeString text;
        text.Format("Invalid shader entry point name: %s", entryPoint.GetText());
        Log(text, VE_LOG_ERROR, __LINE__);
        return nullptr;
    }
    const VeString profile = GetCompileProfile(stage, options);
    if (!IsProfileName(profile))
    {
        VeString text;
        text.Format("Invalid shader profile: %s", profile.GetText());
        Log(text, VE_LOG_ERROR, __LINE__);
        return nullptr;
    }
    const uint32_t flags = GetCompileFlags(options);
    // Set before the cache is searched, so a hit reports the flags too. The error returns above
    // leave the caller's value untouched.
    if (flagsOut)
        *flagsOut = flags;

    // The macros in the table's slot order, and the same as text for the digest.
    VeArray<D3D10_SHADER_MACRO> list;
    VeString defineText;
    VeHashMap<VeString, VeString>::Iterator it = macros.Begin();
    while (VeHashMap<VeString, VeString>::Entry* entry = it.Next())
    {
        // The macro holds pointers to the table's own texts, so the table must not change until
        // the compiler has returned.
        D3D10_SHADER_MACRO macro = {entry->key.GetText(), entry->value.GetText()};
        list.PushBack(macro);
        // Key A with value 1 adds the line "#define A 1". The same macros in another slot order
        // give another digest, which costs a second compile but never returns wrong byte code.
        defineText += "#define " + entry->key + " " + entry->value + "\n";
    }
    // The compiler finds the end of the list by this pair of nulls, as no count is passed.
    D3D10_SHADER_MACRO end = {nullptr, nullptr};
    list.PushBack(end);

    VeMD5Hash digest;
    VeShaderCache::ComputeDigest(defineText + code, digest);
    // Together with the digest this names everything that shapes the byte code. Entry point main
    // with ps_4_0 gives "DX10_main__ps_4_0_" without flags and "DX10_main__Fa__ps_4_0_" with
    // AvoidFlowControl.
    const VeString prefix = "DX10_" + entryPoint + "_" + GetShaderCacheFlagSuffix(flags) + "_" + profile + "_";

    if (ID3D10Blob* cached = LoadCachedShader(cache, prefix, digest))
        return cached;

    ID3D10Blob* byteCode = nullptr;
    ID3D10Blob* errors = nullptr;
    // Neither a file name nor an include handler is passed, so an #include left in the code fails
    // to compile.
    HRESULT hr = D3D10CompileShader(code.GetText(), code.GetLength(), nullptr, list.Begin(), nullptr,
                                    entryPoint.GetText(), profile.GetText(), flags, &byteCode, &errors);
    if (FAILED(hr) || !byteCode)
    {
        if (errors && errors->GetBufferSize())
        {
            // The compiler's own text, as plain log lines.
            const char* bytes = static_cast<const char*>(errors->GetBufferPointer());
            // The length is bounded by the blob, so the text is read correctly with or without a
            // terminator; the string then supplies one for the log call.
            const std::string text(bytes, strnlen(bytes, errors->GetBufferSize()));
            VeLogManager::GetRef()->Log(text.c_str(), VE_LOG_INFO);
        }
        else
            Log("D3D10 shader compilation failed without generating error output", VE_LOG_ERROR, __LINE__);
        if (errors)
            errors->Release();
        if (byteCode)
            byteCode->Release();
        return nullptr;
    }
    // A successful compile can still return warnings; they are dropped without being logged.
    if (errors)
        errors->Release();
    // The result of storing is not examined: the compiled byte code is returned in any case.
    if (cache)
        cache->Store(prefix, digest, byteCode->GetBufferPointer(), (int)byteCode->GetBufferSize());
    return byteCode;
}

bool VeD3D10EffectBuilder::CompileShader(int32_t stage, const VeString& code, const VeString& entryPoint,
                                         int32_t language, const VeAnnotationMap* options,
                                         const VeHashMap<VeString, VeString>& macros)
{
    VeD3D10EffectPass* pass = static_cast<VeD3D10EffectPass*>(currentPass);
    if (!pass || stage < 0 || stage > 2)
        return false;
    VeEffectManager* manager = VeEffectManager::GetRef();
    uint32_t flags = 0;
    ID3D10Blob* byteCode =
        GetByteCode(stage, code, entryPoint, language, options, macros, manager->GetShaderCache(), &flags);
    if (!byteCode)
        return false;
    // The pass is told about the compatibility flag along with the byte code, which is why
    // GetByteCode reports the flags.
    const bool d3d9 = (flags & ENABLE_D3D9_COMPATIBILITY) != 0;
    bool result = false;
    if (stage == 0)
        result = pass->SetVertexShader(byteCode, d3d9);
    else if (stage == 1)
        result = pass->SetGeometryShader(byteCode, d3d9);
    else
        result = pass->SetPixelShader(byteCode, d3d9);
    // Drops this function's reference whether or not the pass accepted the shader, so a pass that
    // needs the bytes later must hold them itself.
    byteCode->Release();
    return result;
}

// Fails for any input without reading the data.
bool VeD3D10EffectBuilder::CreateBinaryShaderPair(const void*, uint32_t)
{
    Log("Binary shader pairs not supported in D3D10.", VE_LOG_ERROR, __LINE__);
    return false;
}

bool VeD3D10EffectBuilder::ResetPassShader(int32_t stage)
{
    VeD3D10EffectPass* pass = static_cast<VeD3D10EffectPass*>(currentPass);
    if (!pass)
        return false;
    // Stages are numbered as in CompileShader: 0 vertex, 1 geometry, 2 pixel. A null blob with the
    // same setters takes the place of byte code.
    switch (stage)
    {
    case 0:
        return pass->SetVertexShader(nullptr, false);
    case 1:
        return pass->SetGeometryShader(nullptr, false);
    case 2:
        return pass->SetPixelShader(nullptr, false);
    default:
        return false;
    }
}

VeEffect* VeD3D10EffectBuilder::CreateEffect()
{
    // With the debug layer active, the file name is written before the effect exists, so it
    // precedes the messages that building the effect causes.
    if (VeD3D10Device::IsDebugLayerActive())
    {
        VeString text;
        text.Format("Velko effect file: %s", VeEffectScanner::GetCurrentFileName().GetText());
        VeD3D10Device::WriteToErrorLog(text);
    }
    return new VeEffect;
}

VeEffectTechnique* VeD3D10EffectBuilder::CreateTechnique(const VeString& name, bool isBase, VeEffectTechnique* base)
{
    // The technique is tied to the builder's current effect, so that has to be set before this is
    // called.
    return new VeEffectTechnique(name, effect, base, isBase);
}

VeEffectPass* VeD3D10EffectBuilder::CreatePass(const VeString& name, VeEffectTechnique* technique)
{
    // CompileShader, ResetPassShader, CreatePassResources and Finalize cast passes to this type
    // without a check, so no other type may be returned here.
    return new VeD3D10EffectPass(name, technique);
}

bool VeD3D10EffectBuilder::CreatePassResources()
{
    return currentPass && static_cast<VeD3D10EffectPass*>(currentPass)->CreateResource();
}

// The default sampler may be null, but otherwise must be a VeD3D10Sampler, since the cast does not
// check it.
VeSampler* VeD3D10EffectBuilder::CreateSampler(const VeString& name, VeEffect* owner,
                                               const VeAnnotationMap* annotations, VeSampler* defaultSampler)
{
    // The sampler takes the annotations the builder was given with it.
    return new VeD3D10Sampler(name, owner, const_cast<VeAnnotationMap*>(annotations),
                              static_cast<VeD3D10Sampler*>(defaultSampler));
}
