#pragma once
// A loaded effect: its techniques with their passes, typed parameters,
// texture slots, samplers, vertex stream declarations and stream maps, its
// options and art notes, and the files it included. Drawing code binds
// buffers, textures and values to it, begins a technique, and for each pass
// begins the pass (which applies it), draws and ends the pass, then ends the
// technique.
//
// The effect manager hands effects out as VeCountedPtr<VeEffect> and names
// itself the handles' owner (VeSharedObjectOwner<VeEffect>): when a release
// leaves only the manager's own count, the manager may drop the effect from
// its cache. The last release deletes the effect through its virtual
// destructor, so code that only holds effects needs nothing else of this
// library.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeList.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUResourceView.h"

class VeAnnotationMap;
class VeEffectParameter;
class VeEffectPass;
class VeEffectTechnique;
class VeGPUIndexBuffer;
class VeGPUVertexBuffer;
class VeSampler;
class VeStreamMap;
class VeTextureSlot;
class VeVertexStreamDecl;

class alignas(64) VeEffect
{
public:
    VeEffect();
    // Deletes the options and every technique, sampler, slot, stream map,
    // stream declaration and parameter. Inline, with no other virtual
    // function, and reaching this library only through a pointer that the
    // constructor sets: code that only holds effects (the graphics library's
    // handles) links without this library, whatever its compiler inlines.
    virtual ~VeEffect()
    {
        VeToluaObjectDied(this);
        destroyContents(this);
    }

    // Drawing. Begin writes the pass count to numPasses (when given) and
    // runs the texture-slot binders.
    bool Begin(const VeString& techniqueName, uint32_t* numPasses = nullptr);
    // technique must be one of this effect's techniques.
    bool Begin(VeEffectTechnique* technique, uint32_t* numPasses = nullptr);
    // Publishes the pass to the effect manager, then applies it.
    bool BeginPass(uint32_t passIndex);
    // The pass's own end result.
    bool EndPass();
    // A begun pass stays recorded until EndPass.
    bool End();

    // Bindings.
    bool BindVertexBuffer(const VeString& streamName, VeGPUVertexBuffer* buffer, uint32_t offset);
    bool BindVertexBuffer(VeVertexStreamDecl* decl, VeGPUVertexBuffer* buffer, uint32_t offset);
    VeGPUVertexBuffer* GetBoundVertexBuffer(const VeString& streamName);
    void BindIndexBuffer(VeGPUIndexBuffer* buffer) { indexBuffer = buffer; }
    VeGPUIndexBuffer* GetBoundIndexBuffer() const { return indexBuffer; }
    // An empty view unbinds.
    bool BindTexture(const VeString& slotName, VeGPUSamplingResourceViewPtr view);
    bool BindTexture(VeTextureSlot* slot, VeGPUSamplingResourceViewPtr view);
    VeGPUSamplingResourceViewPtr GetBoundTexture(const VeString& slotName);

    // Lookups: the object or null.
    const VeString& GetArtNotes() const { return artNotes; }
    VeTextureSlot* GetTextureSlot(const VeString& name) const;
    VeSampler* GetSampler(const VeString& name) const;
    VeEffectParameter* GetParameter(const VeString& name) const;
    VeVertexStreamDecl* GetVertexStreamDecl(const VeString& name) const;
    VeStreamMap* GetStreamMap(const VeString& name) const;
    // The first technique of that name in declaration order.
    VeEffectTechnique* GetTechnique(const VeString& name) const;
    const VeTextureSlotMap& GetTextureSlots() const { return textureSlots; }
    const VeSamplerMap& GetSamplers() const { return samplers; }
    const VeEffectParameterMap& GetParameters() const { return parameters; }
    const VeVertexStreamDeclMap& GetVertexStreamDecls() const { return vertexStreamDecls; }
    const VeStreamMapMap& GetStreamMaps() const { return streamMaps; }
    const VeEffectTechniqueArray& GetTechniques() const { return techniques; }
    VeAnnotationMap* GetOptions() const { return options; }
    const VeStringArray& GetIncludedFileNames() const { return includedFiles; }
    bool IsFileIncluded(const VeString& fileName) const;
    VeEffectTechnique* GetActiveTechnique() const { return activeTechnique; }
    VeEffectPass* GetActivePass() const { return activePass; }

    // The name of the technique for a list of wanted properties, in order of
    // preference: the first property that any technique declares wins, and
    // of its techniques the first declared. Null when none matches.
    const VeString* GetMatchingTechniqueName(uint32_t count, const VeString* properties) const;

    // Building. Each Add takes ownership; the builder has refused
    // redefinitions already.
    void AddTextureSlot(VeTextureSlot* slot);
    void AddSampler(VeSampler* sampler);
    void AddParameter(const VeString& name, VeEffectParameter* parameter);
    void AddVertexStreamDecl(VeVertexStreamDecl* decl);
    void AddStreamMap(const VeString& name, VeStreamMap* map);
    void AddTechnique(VeEffectTechnique* technique);
    void SetOptions(VeAnnotationMap* map);
    // Appends unless an equal name is present.
    void AddIncludedFile(const VeString& fileName);
    void SetArtNotes(const VeString& text) { artNotes = text; }
    // Deletes the base techniques and builds the property index.
    void Finalize();

    // Every slot with a binder, in slot-map order, gets BindTexture; a
    // counted copy of the binder is held during each call.
    void RunTextureSlotBinders();

private:
    VeEffect(const VeEffect&) = delete;
    VeEffect& operator=(const VeEffect&) = delete;

    bool BeginTechnique(VeEffectTechnique* technique, uint32_t* numPasses);
    static void DestroyContents(VeEffect* effect);
    void DestroyOwned();

    // What every drawing call reads comes first, within the object's first
    // two cache lines: the slot count, the begun technique and pass, and
    // the technique names.
    VeString artNotes;
    VeTextureSlotMap textureSlots;
    VeEffectTechnique* activeTechnique;
    VeEffectPass* activePass;
    // The first techniques of each name (as in the map below) while there
    // are few of them, with the length and the first bytes of each name, so
    // that a lookup by name mostly reads only this object. A name longer
    // than 255 bytes or more names than fit: the map alone.
    static const uint32_t kScannedNames = 8;
    struct ScannedName
    {
        char head[8];
        VeEffectTechnique* technique;
    };
    // Indexes the technique unless its name is indexed already.
    void IndexTechniqueName(VeEffectTechnique* technique);
    // The scan for names longer than 8 bytes.
    __attribute__((noinline)) static VeEffectTechnique* FindLongName(const ScannedName* names,
                                                                     const uint8_t* lengths, uint32_t count,
                                                                     const char* text, int length);
    uint32_t scannedNameCount;
    uint8_t scannedLengths[kScannedNames];
    ScannedName scannedNames[kScannedNames];
    VeSamplerMap samplers;
    VeEffectParameterMap parameters;
    VeVertexStreamDeclMap vertexStreamDecls;
    VeGPUIndexBuffer* indexBuffer;
    VeHashMap<VeString, VeList<VeEffectTechnique*>> techniquesByProperty;
    VeStreamMapMap streamMaps;
    VeAnnotationMap* options;
    VeEffectTechniqueArray techniques;
    // The first technique of each name, for Begin by name.
    VeHashMap<VeString, VeEffectTechnique*> techniquesByName;
    VeStringArray includedFiles;
    void (*destroyContents)(VeEffect* effect);
};
