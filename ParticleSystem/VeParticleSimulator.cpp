/*
 * Holds what the particle simulators share: the settings, the owned emitters and actions, a table
 * of where each attribute lies, and the sort by camera distance. A derived class supplies the
 * buffers and the simulation step. Settings and effect have to be in place before Initialize,
 * which sizes the sort buffer from m_maxParticles and reads the layout from the effect's
 * "particles" stream. Building the layout clears the base pointers, so they must be set after it.
 * ComputeCameraDistances must run before each SortByCameraDistance.
 */
#include "ParticleSystem/VeParticleSimulator.h"
#include "foundation/VeToluaObjects.h"

#include <cstring>

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "ParticleSystem/VeEmitter.h"
#include "ParticleSystem/VeParticleAction.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeRandom.h"
#include "foundation/VeString.h"

const char* const VeParticleSimulator::ATTRIBUTE_NAMES[NUM_ATTRIBUTES] = {
    "Position", "OldPosition", "Rotation", "Velocity", "Color", "TotalLifetime",
    "Lifetime", "TimeScale",   "Size",     "TexFrame", "ID"};
// A repeated name is a packed element: PsTimeAndSize carries four 4-byte attributes and
// PsTexFrameID two, in the order of the Attribute enum.
const char* const VeParticleSimulator::ELEMENT_NAMES[NUM_ATTRIBUTES] = {
    "PsPosition",    "PsOldPosition", "PsRotation",    "PsVelocity",   "PsColor",     "PsTimeAndSize",
    "PsTimeAndSize", "PsTimeAndSize", "PsTimeAndSize", "PsTexFrameID", "PsTexFrameID"};
// The sizes add up to PARTICLE_BYTES: 12 + 12 + 16 + 12 + 16 is 68, and six times 4 makes 92. A
// change here has to be matched there.
const uint32_t VeParticleSimulator::ATTRIBUTE_SIZES[NUM_ATTRIBUTES] = {12, 12, 16, 12, 16, 4, 4, 4, 4, 4, 4};

namespace
{

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// Farthest first, as the sort of the particle files: a random pivot; the
// range is split into the pairs farther than the pivot and the others.
void SortRange(VeParticleSimulator::SortEntry* a, int64_t n)
{
    while (n > 1)
    {
        const int64_t pivotIndex = (int64_t)(VeRandom::NextUInt32() % (uint64_t)n);
        const float pivot = a[pivotIndex].distanceSquared;
        int64_t front = 0;
        int64_t back = n - 1;
        for (;;)
        {
            // Example with distances 1, 9, 4 and pivot 4: front stops at the 1, back at the 9, and
            // they swap to 9, 1, 4. One pair is then farther than the pivot, so front ends at 1,
            // the length of the left part.
            while (front <= back && a[front].distanceSquared > pivot)
                ++front;
            while (back >= front && !(a[back].distanceSquared > pivot))
                --back;
            if (front >= back)
                break;
            const VeParticleSimulator::SortEntry swap = a[front];
            a[front] = a[back];
            a[back] = swap;
            ++front;
            --back;
        }
        if (front == 0)
        {
            // Nothing is farther than the pivot: every pair as far as it
            // goes first, in one pass, so that many equal distances (a burst
            // from one point) do not take a pass each.
            int64_t equal = 0;
            for (int64_t i = 0; i < n; ++i)
                if (!(a[i].distanceSquared < pivot))
                {
                    const VeParticleSimulator::SortEntry swap = a[equal];
                    a[equal] = a[i];
                    a[i] = swap;
                    ++equal;
                }
            a += equal;
            n -= equal;
        }
        else
        {
            // The pivot's pair is never in the front part, so both parts are shorter than the
            // range. Only the farther part recurses; the loop goes on with the rest.
            SortRange(a, front);
            a += front;
            n -= front;
        }
    }
}

}  // namespace

VeParticleSimulator::VeParticleSimulator(VeParticleBufferManager* manager)
    : m_sort(false),
      m_maxParticles(0),
      m_particleCount(0),
      m_vertexSize(0),
      m_recordSize(0),
      m_simulationSkip(1),
      m_stepPhase(0),
      m_boundingBoxSkip(1),
      m_warmUp(0.0f),
      m_lastTime(0.0),
      m_accumulatedStepTime(0.0),
      m_sortBuffer(nullptr),
      m_sortCapacity(0),
      m_owner(nullptr),
      m_bufferManager(manager),
      m_bytesPerParticle(0),
      m_ready(false)
{
    // Null base pointers mark attributes that have no memory yet; ComputeCameraDistances returns
    // early on them.
    memset(m_layout, 0, sizeof(m_layout));
    for (double& t : m_stepTimes)
        t = 0.0;
}

VeParticleSimulator::~VeParticleSimulator()
{
    // Scripts may hold the part borrowed from its system.
    VeToluaObjectDied(this);
    m_effect = VeEffectPtr();
    FreeSortBuffer();
    for (VeEmitter* emitter : m_emitters)
        delete emitter;
    for (VeParticleAction* action : m_actions)
        delete action;
}

bool VeParticleSimulator::Initialize()
{
    SetSort(m_sort);
    return BuildAttributeLayout();
}

void VeParticleSimulator::ReleaseDynamicBuffers() {}

bool VeParticleSimulator::AllocDynamicBuffers(VeParticleBufferManager*)
{
    return true;
}

bool VeParticleSimulator::AllocateBuffers()
{
    return SetSort(m_sort);
}

bool VeParticleSimulator::AddEmitter(VeEmitter* emitter)
{
    if (!emitter)
    {
        LogError("Emitter is NULL!", __LINE__);
        return false;
    }
    emitter->SetSimulator(this);
    m_emitters.PushBack(emitter);
    return true;
}

bool VeParticleSimulator::AddAction(VeParticleAction* action)
{
    if (!action)
    {
        LogError("ERROR: action is NULL!", __LINE__);
        return false;
    }
    // A step collects the enabled actions into a table of this size.
    if (m_actions.GetCount() >= MAX_ACTIONS)
    {
        LogError("Too many particle actions (at most 128)", __LINE__);
        return false;
    }
    action->SetSimulator(this);
    m_actions.PushBack(action);
    return true;
}

void VeParticleSimulator::FreeSortBuffer()
{
    delete[] m_sortBuffer;
    m_sortBuffer = nullptr;
    m_sortCapacity = 0;
}

bool VeParticleSimulator::SetSort(bool on)
{
    m_sort = on;
    FreeSortBuffer();
    if (on && m_maxParticles > 0)
    {
        // The new pairs are uninitialized, and pairs of an earlier buffer are gone even if the
        // setting did not change. They mean nothing until the distances are computed and sorted
        // again.
        m_sortBuffer = new SortEntry[m_maxParticles];
        m_sortCapacity = m_maxParticles;
    }
    return true;
}

bool VeParticleSimulator::SetMaxParticles(uint32_t maxParticles)
{
    // The sort buffer is not resized here. It keeps its old capacity until the next SetSort, which
    // is why the distance and sort loops also stop at m_sortCapacity.
    m_maxParticles = maxParticles;
    m_particleCount = 0;
    return true;
}

bool VeParticleSimulator::SetSimulationSkip(uint32_t skip)
{
    if (skip < 1 || skip > MAX_SIMULATION_SKIP)
        return false;
    m_simulationSkip = skip;
    m_stepPhase = 0;
    return true;
}

bool VeParticleSimulator::SetBoundingBoxSkip(uint32_t skip)
{
    if (skip == 0)
        return false;
    m_boundingBoxSkip = skip;
    return true;
}

bool VeParticleSimulator::UpdateTime(double time)
{
    // The time ran backwards, for instance on a restart, so the live particles belong to a later
    // moment and are dropped.
    if (m_lastTime > time)
        m_particleCount = 0;
    m_lastTime = time;
    return true;
}

bool VeParticleSimulator::BuildAttributeLayout()
{
    VeVertexStreamDecl* stream = m_effect.IsValid() ? m_effect->GetVertexStreamDecl("particles") : nullptr;
    if (!stream)
    {
        LogError("Effect doesn't have a particle attribute stream (particles)", __LINE__);
        return false;
    }
    const uint64_t vertexSize = stream->GetStride();
    // The elements laid end to end, in 64 bits: a stream beyond the particle
    // record, or elements beyond the stream's stride, cannot be laid out.
    uint64_t elementBytes = 0;
    for (const VeVertexElement* element : stream->GetElements())
        elementBytes += VeVertexElement::GetElementSize(element->GetType());
    // The first test also keeps PARTICLE_BYTES - m_vertexSize below from wrapping around. A
    // refusal up to here leaves the previous layout as it was.
    if (vertexSize > PARTICLE_BYTES || elementBytes > vertexSize)
    {
        VeString text;
        text.Format("Particle attribute stream does not fit the particle record: %llu",
                    (unsigned long long)vertexSize);
        LogError(text, __LINE__);
        return false;
    }

    m_vertexSize = (uint32_t)vertexSize;
    memset(m_layout, 0, sizeof(m_layout));
    uint32_t offset = 0;
    for (const VeVertexElement* element : stream->GetElements())
    {
        // The loop does not stop at the first match, since one packed element fills several
        // attributes. An element with an unknown name fills none but still advances offset.
        for (uint32_t a = 0; a < NUM_ATTRIBUTES; ++a)
        {
            if (element->GetName().Compare(ELEMENT_NAMES[a]) != 0)
                continue;
            VeParticleAttributeLayout& entry = m_layout[a];
            entry.inStream = true;
            entry.stride = m_vertexSize;
            entry.size = ATTRIBUTE_SIZES[a];
            entry.offset = offset;
            // With PsTimeAndSize at offset 12, TOTAL_LIFETIME gets 12, LIFETIME 16, TIME_SCALE 20
            // and SIZE 24.
            if (a >= TOTAL_LIFETIME && a <= SIZE)
                entry.offset += (a - TOTAL_LIFETIME) * 4;
            else if (a >= TEX_FRAME)
                entry.offset += (a - TEX_FRAME) * 4;
        }
        offset += VeVertexElement::GetElementSize(element->GetType());
    }

    m_recordSize = PARTICLE_BYTES - m_vertexSize;
    uint32_t outside = 0;
    for (uint32_t a = 0; a < NUM_ATTRIBUTES; ++a)
    {
        VeParticleAttributeLayout& entry = m_layout[a];
        if (entry.inStream)
            continue;
        // Attributes missing from the stream are packed into a second record with offsets from 0.
        // If the stream has position, color and time-and-size in 44 bytes, this record has 48: old
        // position at 0, rotation at 12, velocity at 28, texture frame at 40 and ID at 44.
        entry.stride = m_recordSize;
        entry.size = ATTRIBUTE_SIZES[a];
        entry.offset = outside;
        outside += entry.size;
    }
    m_bytesPerParticle = m_vertexSize + outside;
    return true;
}

bool VeParticleSimulator::LayOutParticleRecord(const char* kind)
{
    if (!SetSort(m_sort) || !BuildAttributeLayout())
        return false;
    // Attributes beyond the record would lie past each particle's block.
    if (m_bytesPerParticle > PARTICLE_BYTES)
    {
        VeString text;
        text.Format("Particle attribute stream does not fit the %s particle record: %u", kind, m_bytesPerParticle);
        LogError(text, __LINE__);
        return false;
    }
    m_recordSize = PARTICLE_BYTES;
    for (VeParticleAttributeLayout& entry : m_layout)
    {
        entry.stride = PARTICLE_BYTES;
        // Moves the second record behind the vertex in the same block: with a 44-byte vertex, the
        // ID goes from offset 44 to 88 and ends at 92.
        if (!entry.inStream)
            entry.offset += m_vertexSize;
    }
    return true;
}

void VeParticleSimulator::WarmUp()
{
    m_lastTime = -1.0;
    m_particleCount = 0;
    for (uint32_t step = 0;; ++step)
    {
        // Computed from the step number, so rounding errors do not add up. A WarmUp of 0.5 gives
        // 16 steps, from 0 to 15/30; a WarmUp of 0 still gives one, a negative one none.
        const double t = step / 30.0;
        if (t > (double)m_warmUp)
            break;
        Run(t);
        m_lastTime = t;
    }
    // With the last time back at 0, a following UpdateTime from 0 onwards keeps the warmed-up
    // particles instead of seeing time run backwards.
    m_lastTime = 0.0;
}

void VeParticleSimulator::ComputeCameraDistances(const VePoint3& cameraPosition)
{
    const VeParticleAttributeLayout& position = m_layout[POSITION];
    if (!m_sortBuffer || !position.base)
        return;
    const uint32_t count = m_particleCount < m_sortCapacity ? m_particleCount : m_sortCapacity;
    for (uint32_t i = 0; i < count; ++i)
    {
        float p[3];
        // The attribute's offset is not added, so base must already include it.
        memcpy(p, position.base + (size_t)i * position.stride, sizeof(p));
        const float dx = p[0] - cameraPosition.x, dy = p[1] - cameraPosition.y, dz = p[2] - cameraPosition.z;
        // The square gives the same order as the distance and saves the root: an offset of (1, 2,
        // 2) gives 9.
        m_sortBuffer[i].distanceSquared = dx * dx + dy * dy + dz * dz;
    }
}

void VeParticleSimulator::SortByCameraDistance()
{
    if (!m_sortBuffer)
        return;
    // A buffer made before MaxParticles grew holds fewer pairs.
    const uint32_t count = m_particleCount < m_sortCapacity ? m_particleCount : m_sortCapacity;
    for (uint32_t i = 0; i < count; ++i)
        m_sortBuffer[i].index = (int32_t)i;
    SortRange(m_sortBuffer, count);
}
