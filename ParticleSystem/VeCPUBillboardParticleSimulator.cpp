/*
 * Steps billboard particles on the CPU and turns them into vertices. Update splits the elapsed
 * time into equal steps, and Run carries out one of them over a packed array whose live particles
 * fill the first m_particleCount records. FillVertexBuffer then copies the head of each record to
 * the vertex buffer, in index order or in that of the sort buffer. No step runs until
 * AllocDynamicBuffers has obtained both buffers and set m_ready. Run measures its step from
 * m_lastTime, so its caller must move that time on afterwards.
 */
#include "ParticleSystem/VeCPUBillboardParticleSimulator.h"

#include <cmath>
#include <cstring>

#include "ParticleSystem/VeEmitter.h"
#include "ParticleSystem/VeParticleAction.h"
#include "ParticleSystem/VeParticleBufferManager.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "foundation/VeBoundingVolume.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUBuffer.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"

namespace
{

typedef VeParticleSimulator S;

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// The enabled actions of the step being run; steps never overlap, so every
// CPU simulator shares the one table.
VeParticleAction* s_stepActions[S::MAX_ACTIONS];

// Gives null when there is no camera manager, so callers must test the result.
VeCamera* ActiveCamera()
{
    return VeCameraManager::HasInstance() ? VeCameraManager::GetRef().GetActiveCamera() : nullptr;
}

inline float ReadFloat(const VeParticleAttributeLayout& layout, uint32_t i)
{
    float v;
    memcpy(&v, layout.At(i), sizeof(v));
    return v;
}

inline void WriteFloat(const VeParticleAttributeLayout& layout, uint32_t i, float v)
{
    memcpy(layout.At(i), &v, sizeof(v));
}

}  // namespace

// The far-off camera position makes the first Update with a camera count as a move, so sorting
// happens even if no step has run. Its square overflows a float to infinity, which still exceeds
// the 0.1 threshold.
VeCPUBillboardParticleSimulator::VeCPUBillboardParticleSimulator(VeParticleBufferManager* manager)
    : VeParticleSimulator(manager), m_records(nullptr), m_lastCameraPosition(-1e30f, -1e30f, -1e30f)
{
}

VeCPUBillboardParticleSimulator::~VeCPUBillboardParticleSimulator()
{
    ReleaseDynamicBuffers();
}

// The layout comes first because AllocDynamicBuffers turns its offsets into pointers. Without a
// manager this still succeeds, but Update returns false until AllocDynamicBuffers has been given
// one.
bool VeCPUBillboardParticleSimulator::Initialize()
{
    if (!LayOutParticleRecord("CPU"))
        return false;
    if (m_bufferManager && !AllocDynamicBuffers(m_bufferManager))
        return false;
    if (m_warmUp > 0.0f)
        WarmUp();
    return true;
}

bool VeCPUBillboardParticleSimulator::SetWarmUpVB(VeGPUVertexBufferPtr, uint32_t)
{
    return true;
}

bool VeCPUBillboardParticleSimulator::AllocDynamicBuffers(VeParticleBufferManager* manager)
{
    // What the simulator holds goes back to the manager it came from.
    ReleaseDynamicBuffers();
    m_bufferManager = manager;
    m_particleCount = 0;
    if (!manager)
        return false;

    // The products are taken in 64 bits so that the limit test sees the true size. With 92-byte
    // records, 46684428 particles need 4294967376 bytes, which 32 bits would wrap to 80.
    const uint64_t recordBytes = (uint64_t)m_maxParticles * PARTICLE_BYTES;
    const uint64_t vertexCount = (uint64_t)m_maxParticles * 4;
    if (recordBytes > UINT32_MAX || vertexCount * m_vertexSize > UINT32_MAX)
    {
        VeString text;
        text.Format("Too many particles for the CPU billboard simulator: %u", m_maxParticles);
        LogError(text, __LINE__);
        return false;
    }
    manager->AllocGPUVertexBuffer(m_vertexBuffer, m_vertexSize, (uint32_t)vertexCount);
    if (!m_vertexBuffer.IsValid())
    {
        LogError("Error allocating particle vertex buffer", __LINE__);
        return false;
    }
    m_records = (uint8_t*)manager->AllocCPUBuffer((uint32_t)recordBytes);
    // The vertex buffer already taken stays held on this path. ReleaseDynamicBuffers tests the two
    // buffers separately, so the next allocation or the destructor returns it.
    if (!m_records)
    {
        LogError("Error allocating particle buffer", __LINE__);
        return false;
    }
    // Emitters write only the attributes they have: a particle given no
    // velocity must not move with whatever the memory held before.
    memset(m_records, 0, (size_t)recordBytes);
    for (VeParticleAttributeLayout& entry : m_layout)
        entry.base = m_records + entry.offset;
    m_ready = true;
    return true;
}

void VeCPUBillboardParticleSimulator::ReleaseDynamicBuffers()
{
    if (!m_bufferManager)
        return;
    if (m_vertexBuffer.IsValid())
    {
        m_bufferManager->ReleaseGPUVertexBuffer(m_vertexBuffer);
        m_vertexBuffer = VeGPUVertexBufferPtr();
    }
    if (m_records)
    {
        m_bufferManager->ReleaseCPUBuffer(m_records);
        m_records = nullptr;
    }
    // These pointers lead into the records just given back, so they must not outlive them. The
    // offsets stay for the next allocation.
    for (VeParticleAttributeLayout& entry : m_layout)
        entry.base = nullptr;
    m_ready = false;
}

void VeCPUBillboardParticleSimulator::Run(double time)
{
    const float dt = (float)((time - m_lastTime) * VeParticleSystem::GetGlobalSimulationTimeScale());
    if (!m_ready)
        return;

    for (VeEmitter* emitter : m_emitters)
        if (emitter->IsEnabled())
            m_particleCount += (uint32_t)emitter->Emit(time);

    // Enabled actions beyond MAX_ACTIONS are left out of the step, in list order.
    uint32_t actionCount = 0;
    for (VeParticleAction* action : m_actions)
        if (action->IsEnabled() && actionCount < MAX_ACTIONS)
            s_stepActions[actionCount++] = action;

    // The accumulated time is that of the last SimulationSkip steps: what a
    // particle has seen since the actions last touched it.
    m_stepPhase = (m_stepPhase + 1) % m_simulationSkip;
    // The slot being replaced holds the step that drops out of the window. With a skip of 3,
    // stored times 0.1, 0.2 and 0.3 and a new dt of 0.4 in the first slot, the sum goes from 0.6
    // to 0.9.
    m_accumulatedStepTime = m_accumulatedStepTime - m_stepTimes[m_stepPhase] + dt;
    m_stepTimes[m_stepPhase] = dt;
    for (uint32_t a = 0; a < actionCount; ++a)
        s_stepActions[a]->BeginStep(time, (float)m_accumulatedStepTime);

    VePoint3 lo(1e32f, 1e32f, 1e32f);
    VePoint3 hi(-1e32f, -1e32f, -1e32f);
    VeCamera* camera = ActiveCamera();
    if (!camera)
    {
        LogError("There is no current camera!\n", __LINE__);
        return;
    }
    const VePoint3 eye = camera->GetPosition();

    const VeParticleAttributeLayout& position = m_layout[POSITION];
    const VeParticleAttributeLayout& oldPosition = m_layout[OLD_POSITION];
    const VeParticleAttributeLayout& velocity = m_layout[VELOCITY];
    const VeParticleAttributeLayout& lifetime = m_layout[LIFETIME];
    const VeParticleAttributeLayout& totalLifetime = m_layout[TOTAL_LIFETIME];
    const VeParticleAttributeLayout& timeScale = m_layout[TIME_SCALE];
    uint32_t i = 0;
    while (i < m_particleCount)
    {
        // Spreads the actions over several steps: with a skip of 2, even and odd indices take
        // turns. The actions run before the move, so a velocity they change counts in this step.
        if (i % m_simulationSkip == m_stepPhase)
            for (uint32_t a = 0; a < actionCount; ++a)
                s_stepActions[a]->Apply((int32_t)i);

        const float age = ReadFloat(lifetime, i) + ReadFloat(timeScale, i) * dt;
        WriteFloat(lifetime, i, age);
        if (age >= ReadFloat(totalLifetime, i))
        {
            // The last particle takes the place and is handled in this step.
            --m_particleCount;
            // With 5 particles and index 1 expiring, record 4 moves to slot 1 and the count drops
            // to 4. When the expired particle is itself the last, there is nothing to copy, and
            // memcpy must not be given overlapping ranges.
            if (i != m_particleCount)
                memcpy(m_records + (size_t)i * PARTICLE_BYTES, m_records + (size_t)m_particleCount * PARTICLE_BYTES,
                       PARTICLE_BYTES);
            continue;
        }
        float p[3], v[3];
        memcpy(p, position.At(i), sizeof(p));
        memcpy(v, velocity.At(i), sizeof(v));
        memcpy(oldPosition.At(i), p, sizeof(p));
        // The particle's own time scale affects its ageing only; the move uses plain dt.
        p[0] += v[0] * dt;
        p[1] += v[1] * dt;
        p[2] += v[2] * dt;
        memcpy(position.At(i), p, sizeof(p));
        // Only every m_boundingBoxSkip-th index is sampled, so the box may miss particles in
        // between.
        if (i % m_boundingBoxSkip == 0)
        {
            lo = VePoint3(std::fmin(lo.x, p[0]), std::fmin(lo.y, p[1]), std::fmin(lo.z, p[2]));
            hi = VePoint3(std::fmax(hi.x, p[0]), std::fmax(hi.y, p[1]), std::fmax(hi.z, p[2]));
        }
        if (m_sort && i < m_sortCapacity)
        {
            const float dx = p[0] - eye.x, dy = p[1] - eye.y, dz = p[2] - eye.z;
            m_sortBuffer[i].distanceSquared = dx * dx + dy * dy + dz * dz;
        }
        ++i;
    }
    if (m_owner)
        m_owner->UpdateBounds(VeBoundingBox(lo, hi));
    for (uint32_t a = 0; a < actionCount; ++a)
        s_stepActions[a]->EndStep();
}

// Going from time 1 to 2 with 4 steps runs at 1.25, 1.5, 1.75 and 2. A time before the last one
// removes all particles, and an equal time runs no step.
bool VeCPUBillboardParticleSimulator::Update(double time)
{
    if (!m_ready)
        return false;
    const double before = m_lastTime;
    bool stepsRan = false;
    if (time > m_lastTime)
    {
        const uint32_t n = VeParticleSystem::GetNumSimulationStepsPerFrame();
        const double h = (time - m_lastTime) / n;
        for (uint32_t k = 0; k < n; ++k)
        {
            Run(m_lastTime + h);
            m_lastTime += h;
        }
        stepsRan = n > 0;
        m_lastTime = time;
    }
    else if (time < m_lastTime)
        m_particleCount = 0;

    // Without a camera nothing can be sorted: particles go in index order.
    VeCamera* camera = m_sort ? ActiveCamera() : nullptr;
    if (!camera)
    {
        // m_lastTime may already hold the new time here, so the test needs the value saved on
        // entry.
        if (time > before)
            FillVertexBuffer(false);
    }
    else
    {
        const VePoint3 eye = camera->GetPosition();
        const float dx = eye.x - m_lastCameraPosition.x, dy = eye.y - m_lastCameraPosition.y,
                    dz = eye.z - m_lastCameraPosition.z;
        if (stepsRan)
        {
            SortByCameraDistance();
            FillVertexBuffer(true);
        }
        else if (std::sqrt(dx * dx + dy * dy + dz * dz) > 0.1f)
        {
            // Without a step the stored distances still belong to an earlier camera position.
            // After a step they are fresh, because Run has just written them.
            ComputeCameraDistances(eye);
            SortByCameraDistance();
            FillVertexBuffer(true);
        }
        m_lastCameraPosition = eye;
    }
    m_lastTime = time;
    return true;
}

void VeCPUBillboardParticleSimulator::FillVertexBuffer(bool sorted)
{
    if (!m_vertexBuffer.IsValid() || !m_records)
        return;
    // Discarding drops the old contents, so all live particles are written again.
    uint8_t* out = (uint8_t*)m_vertexBuffer->Lock(VeGPUResource::MAP_WRITE_DISCARD, false);
    if (!out)
    {
        LogError("Error locking vertex buffer", __LINE__);
        return;
    }
    const uint32_t count = m_particleCount < m_maxParticles ? m_particleCount : m_maxParticles;
    for (uint32_t k = 0; k < count; ++k)
    {
        // Places beyond the sort capacity have no sort entry and fall back to their own index.
        const uint32_t index = sorted && m_sortBuffer && k < m_sortCapacity ? (uint32_t)m_sortBuffer[k].index : k;
        const uint8_t* record = m_records + (size_t)index * PARTICLE_BYTES;
        for (int corner = 0; corner < 4; ++corner)
        {
            memcpy(out, record, m_vertexSize);
            out += m_vertexSize;
        }
    }
    if (!m_vertexBuffer->Unmap())
        LogError("ERROR: Can't unlock vertex buffer", __LINE__);
}
