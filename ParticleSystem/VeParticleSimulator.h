#pragma once
// The base of the particle simulators: the eleven particle attributes and
// where each lives in memory, the live count and its limit, the emitters
// and actions, the simulation settings of the particle file, the effect, and
// the back-to-front sort of the particles by camera distance.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeVector.h"

class VeEmitter;
class VeParticleAction;
class VeParticleBufferManager;
class VeParticleSystem;

// Where one attribute of every particle lives: particle i's value is at
// base + i * stride.
struct VeParticleAttributeLayout
{
    uint8_t* base;
    uint32_t stride;
    uint32_t offset;
    uint32_t size;
    bool inStream;

    uint8_t* At(uint32_t i) const { return base + (size_t)i * stride; }
};

class VeParticleSimulator
{
public:
    enum Attribute
    {
        POSITION = 0,
        OLD_POSITION = 1,
        ROTATION = 2,
        VELOCITY = 3,
        COLOR = 4,
        TOTAL_LIFETIME = 5,
        LIFETIME = 6,
        TIME_SCALE = 7,
        SIZE = 8,
        TEX_FRAME = 9,
        ID = 10,
        NUM_ATTRIBUTES = 11
    };
    // Bytes of all attributes of one particle.
    static constexpr uint32_t PARTICLE_BYTES = 92;
    // Entries of the step-time ring: the largest simulation skip.
    static constexpr uint32_t MAX_SIMULATION_SKIP = 16;
    // Actions one simulator takes.
    static constexpr uint32_t MAX_ACTIONS = 128;

    // The attribute names ("Position" ... "ID"), the effect stream element
    // carrying each, and the attribute's bytes.
    static const char* const ATTRIBUTE_NAMES[NUM_ATTRIBUTES];
    static const char* const ELEMENT_NAMES[NUM_ATTRIBUTES];
    static const uint32_t ATTRIBUTE_SIZES[NUM_ATTRIBUTES];

    // One pair of the sort buffer.
    struct SortEntry
    {
        float distanceSquared;
        int32_t index;
    };

    explicit VeParticleSimulator(VeParticleBufferManager* manager);
    // Releases the effect, frees the sort buffer, deletes every emitter,
    // then every action.
    virtual ~VeParticleSimulator();

    // SetSort (Sort), then BuildAttributeLayout.
    virtual bool Initialize();
    virtual bool SetWarmUpVB(VeGPUVertexBufferPtr vb, uint32_t count) = 0;
    // One simulation step to the given time.
    virtual void Run(double time) = 0;
    virtual VeGPUVertexBufferPtr GetVB() = 0;
    // The per-frame update of VeParticleSystem::UpdateObject.
    virtual bool Update(double time) = 0;
    virtual void ReleaseDynamicBuffers();
    virtual bool AllocDynamicBuffers(VeParticleBufferManager* manager);
    virtual uint32_t GetVertexSize() = 0;
    virtual uint32_t GetParticleCount() = 0;
    // SetSort (Sort).
    virtual bool AllocateBuffers();

    void SetEffect(VeEffectPtr effect) { m_effect = effect; }
    const VeEffectPtr& GetEffect() const { return m_effect; }
    VeParticleSystem* GetOwner() const { return m_owner; }
    void SetOwner(VeParticleSystem* owner) { m_owner = owner; }
    VeParticleBufferManager* GetBufferManager() const { return m_bufferManager; }

    // Takes the emitter (false for null) and records itself in it.
    bool AddEmitter(VeEmitter* emitter);
    // Takes the action (false for null and beyond MAX_ACTIONS, when the
    // caller keeps it) and hands itself to it.
    bool AddAction(VeParticleAction* action);
    uint32_t GetNumEmitters() const { return m_emitters.GetCount(); }
    VeEmitter* GetEmitter(uint32_t i) const { return m_emitters[i]; }
    uint32_t GetNumActions() const { return m_actions.GetCount(); }
    VeParticleAction* GetAction(uint32_t i) const { return m_actions[i]; }

    // On: a fresh sort buffer of MaxParticles pairs; off: none.
    bool SetSort(bool on);
    bool GetSort() const { return m_sort; }
    uint32_t GetSortBufferSize() const { return m_sortCapacity; }
    const SortEntry* GetSortBuffer() const { return m_sortBuffer; }
    SortEntry* GetSortBuffer() { return m_sortBuffer; }

    // The settings of the particle file. Setting MaxParticles empties the
    // simulator; a SimulationSkip outside 1 to 16 and a BoundingBoxSkip of 0
    // are refused and the value kept.
    bool SetMaxParticles(uint32_t maxParticles);
    uint32_t GetMaxParticles() const { return m_maxParticles; }
    bool SetSimulationSkip(uint32_t skip);
    uint32_t GetSimulationSkip() const { return m_simulationSkip; }
    bool SetBoundingBoxSkip(uint32_t skip);
    uint32_t GetBoundingBoxSkip() const { return m_boundingBoxSkip; }
    void SetWarmUpTime(float seconds) { m_warmUp = seconds; }
    float GetWarmUpTime() const { return m_warmUp; }

    // An earlier time than the last one empties the simulator; the time is
    // kept; nothing is simulated.
    bool UpdateTime(double time);
    double GetLastTime() const { return m_lastTime; }
    uint32_t GetNumParticles() const { return m_particleCount; }

    // Lays the attributes out from the effect's "particles" stream.
    bool BuildAttributeLayout();
    // SetSort (Sort) and BuildAttributeLayout, then every attribute in a
    // 92-byte record per particle: the stream's vertex first, the others
    // after it. A layout beyond the record is refused with "Particle
    // attribute stream does not fit the <kind> particle record: <bytes>".
    bool LayOutParticleRecord(const char* kind);
    const VeParticleAttributeLayout& GetAttributeLayout(uint32_t attribute) const { return m_layout[attribute]; }
    // Bytes per particle of the attributes outside the stream, as laid out.
    uint32_t GetRecordSize() const { return m_recordSize; }
    // Bytes the layout needs per particle: the vertex plus the attributes
    // outside the stream. A simulator with a fixed record refuses more.
    uint32_t GetBytesPerParticle() const { return m_bytesPerParticle; }

    // Runs the simulation from one second before 0 up to WarmUp, then
    // continues from 0.
    void WarmUp();
    // The squared distance of every live particle to the camera into the
    // sort buffer.
    void ComputeCameraDistances(const VePoint3& cameraPosition);
    // Live particles' sort pairs ordered by distance, farthest first.
    void SortByCameraDistance();

    // The derived simulator's ready flag (its buffers exist, or its
    // initialization succeeded).
    bool IsReady() const { return m_ready; }

protected:
    VeParticleAttributeLayout m_layout[NUM_ATTRIBUTES];
    bool m_sort;
    uint32_t m_maxParticles;
    uint32_t m_particleCount;
    uint32_t m_vertexSize;
    uint32_t m_recordSize;
    uint32_t m_simulationSkip;
    uint32_t m_stepPhase;
    uint32_t m_boundingBoxSkip;
    float m_warmUp;
    double m_lastTime;
    double m_accumulatedStepTime;
    double m_stepTimes[MAX_SIMULATION_SKIP];
    SortEntry* m_sortBuffer;
    uint32_t m_sortCapacity;
    VeArray<VeEmitter*> m_emitters;
    VeArray<VeParticleAction*> m_actions;
    VeParticleSystem* m_owner;
    VeParticleBufferManager* m_bufferManager;
    VeEffectPtr m_effect;
    uint32_t m_bytesPerParticle;
    // Set by the derived simulator.
    bool m_ready;

private:
    VeParticleSimulator(const VeParticleSimulator&) = delete;
    VeParticleSimulator& operator=(const VeParticleSimulator&) = delete;

    void FreeSortBuffer();
};
