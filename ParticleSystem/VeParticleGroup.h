#pragma once
// The scene object of one particle archive: the named particle systems that
// are updated, bounded and drawn together. The group owns its systems; every
// loop over them runs in the map's slot order. Loading reads the archive's
// "particleFile.txt" through the particle builder and binds the textures that
// "texturemapping.txt" names to the systems' renderers.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeList.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUTexture.h"
#include "scene/VeObject.h"

class VeAnimationSet;
class VeArchive;
class VeParticleBufferManager;
class VeParticleSystem;

// One texture of a system: the effect's texture slot and the texture.
struct VeParticleTexturePair
{
    VeString name;
    VeGPUTexturePtr texture;
};

// Slot i holds the textures of the i-th system block of the particle file.
class VeParticleTextureMap
{
public:
    typedef VeList<VeParticleTexturePair> Slot;

    VeParticleTextureMap() {}
    ~VeParticleTextureMap() { Resize(0); }

    uint32_t GetNumSlots() const { return m_slots.GetCount(); }
    // Null beyond the last slot.
    const Slot* GetSlot(uint32_t i) const { return i < m_slots.GetCount() ? m_slots[i] : nullptr; }
    Slot* GetSlot(uint32_t i) { return i < m_slots.GetCount() ? m_slots[i] : nullptr; }
    void Resize(uint32_t count);

    // Reads "texturemapping.txt" of the archive; false after logging.
    bool Read(VeArchive* archive);

private:
    VeParticleTextureMap(const VeParticleTextureMap&) = delete;
    VeParticleTextureMap& operator=(const VeParticleTextureMap&) = delete;

    VeArray<Slot*> m_slots;
};

class VeParticleGroup : public VeObject
{
public:
    explicit VeParticleGroup(const VeString& name);
    ~VeParticleGroup() override;

    // A group loaded from the archive; null after logging.
    static VeParticleGroup* CreateFromFile(VeParticleBufferManager* bufferManager, const VeString& name,
                                           const VeString& archiveFileName,
                                           VeCountedPtr<VeAnimationSet> animationSet);
    bool Reload(const VeString& archiveFileName, VeCountedPtr<VeAnimationSet> animationSet);
    bool LoadArchive(const VeString& archiveFileName, VeCountedPtr<VeAnimationSet> animationSet,
                     VeParticleBufferManager* bufferManager);

    // Takes the system unless one of its name is held already.
    bool AddParticleSystem(VeParticleSystem* system);
    bool Initialize();
    void Clear();

    bool Draw(uint32_t count, const VeString* techniqueProperties) override;
    bool Draw(const VeString& technique) override;
    bool Draw() override;
    bool DrawIndexedTessellated(const VeString& technique, float tessellationFactor) override;
    bool HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties) override;
    VeObjectType GetObjectType() override { return VE_OBJECT_PARTICLE_GROUP; }
    bool UpdateObject(double time) override;
    virtual void UpdateBoundingBox();
    void OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect) override;

    void ReleaseDynamicBuffers();
    void AllocDynamicBuffers(VeParticleBufferManager* manager);
    bool IsVisible() const { return m_visible; }
    uint32_t GetNumParticleSystems() const { return m_systems.GetCount(); }
    VeParticleSystem* GetParticleSystem(const VeString& name) const;
    VeParticleSystem* GetParticleSystem(uint32_t index) const;
    // The system being drawn; null outside a draw of the group.
    VeParticleSystem* GetCurrentSystem() const { return m_currentSystem; }
    VeParticleBufferManager* GetBufferManager() const { return m_bufferManager; }

private:
    typedef VeHashMap<VeString, VeParticleSystem*> SystemMap;

    // Runs draw on every system with the group current; false when any failed.
    template <class DrawFn> bool DrawSystems(DrawFn draw);

    SystemMap m_systems;
    VeParticleBufferManager* m_bufferManager;
    bool m_visible;
    VeParticleSystem* m_currentSystem;
};
