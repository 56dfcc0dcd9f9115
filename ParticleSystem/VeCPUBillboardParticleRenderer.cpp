/*
 * Draws particles as indexed quads, four vertices each, from a vertex buffer the caller has
 * filled. Indices and corner texture coordinates are the same for every particle, so all renderers
 * share one buffer of each kind, counted by users and grown when a renderer needs more. Initialize
 * joins the users and the destructor leaves them. The effect must be set before Initialize, which
 * looks up its texture stream; Draw then binds the buffers and runs the technique's passes.
 */
#include "ParticleSystem/VeCPUBillboardParticleRenderer.h"

#include <Imath/half.h>

#include <cstring>

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"

namespace
{

void LogError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// The buffers every CPU billboard renderer shares, with their users.
struct SharedBuffers
{
    // Each count is the number of renderers whose matching m_uses flag is set; the buffer is
    // dropped when it falls to zero.
    VeGPUIndexBufferPtr index;
    uint32_t indexUsers = 0;
    VeGPUVertexBufferPtr texCoords;
    uint32_t texCoordUsers = 0;
};

SharedBuffers& Shared()
{
    // Created on first use, so no renderer depends on the initialization order of globals.
    static SharedBuffers shared;
    return shared;
}

// A block of bytes for buffer data; null when the size does not fit.
VeCountedPtr<VeMemoryBuffer> NewData(uint64_t bytes)
{
    // Allocate takes an int, so larger sizes must be stopped before the cast.
    if (bytes == 0 || bytes > (uint64_t)INT32_MAX)
        return VeCountedPtr<VeMemoryBuffer>();
    return VeCountedPtr<VeMemoryBuffer>(VeMemoryBuffer::Allocate((int)bytes));
}

// Two triangles per quad, sharing the diagonal from corner 0 to corner 2: particle 1 gets 4, 5, 6
// and 4, 6, 7.
template <class Index>
void FillIndices(Index* out, uint32_t particles)
{
    for (uint32_t i = 0; i < particles; ++i)
    {
        const Index v = (Index)(4 * i);
        *out++ = v;
        *out++ = (Index)(v + 1);
        *out++ = (Index)(v + 2);
        *out++ = v;
        *out++ = (Index)(v + 2);
        *out++ = (Index)(v + 3);
    }
}

}  // namespace

VeCPUBillboardParticleRenderer::VeCPUBillboardParticleRenderer()
    : m_maxParticles(0), m_usesTexCoordBuffer(false), m_usesIndexBuffer(false)
{
}

VeCPUBillboardParticleRenderer::~VeCPUBillboardParticleRenderer()
{
    Leave();
}

VeGPUIndexBufferPtr VeCPUBillboardParticleRenderer::GetSharedIndexBuffer()
{
    return Shared().index;
}

uint32_t VeCPUBillboardParticleRenderer::GetIndexBufferUsers()
{
    return Shared().indexUsers;
}

VeGPUVertexBufferPtr VeCPUBillboardParticleRenderer::GetSharedTexCoordBuffer()
{
    return Shared().texCoords;
}

uint32_t VeCPUBillboardParticleRenderer::GetTexCoordBufferUsers()
{
    return Shared().texCoordUsers;
}

void VeCPUBillboardParticleRenderer::Leave()
{
    SharedBuffers& shared = Shared();
    // The flag is tested before the decrement, so a renderer that never joined cannot lower the
    // count. Clearing the flags below makes a repeated call harmless.
    if (m_usesIndexBuffer && --shared.indexUsers == 0)
        shared.index = VeGPUIndexBufferPtr();
    if (m_usesTexCoordBuffer && --shared.texCoordUsers == 0)
        shared.texCoords = VeGPUVertexBufferPtr();
    m_usesIndexBuffer = false;
    m_usesTexCoordBuffer = false;
}

bool VeCPUBillboardParticleRenderer::Initialize(uint32_t maxParticles)
{
    // A second initialization counts this renderer once.
    Leave();
    m_maxParticles = maxParticles;
    // If this renderer was the last user, Leave has dropped the buffers and they are built again
    // here; otherwise a large enough one is reused.
    PrepareIndexBuffer();
    PrepareTexCoordBuffer();
    m_initialized = true;
    return true;
}

bool VeCPUBillboardParticleRenderer::PrepareIndexBuffer()
{
    SharedBuffers& shared = Shared();
    // Computed in 64 bits so that a huge particle count cannot wrap and pass the size test.
    const uint64_t count = (uint64_t)m_maxParticles * 6;
    if (!shared.index.IsValid() || shared.index->GetIndexCount() < count)
    {
        // The bigger buffer replaces the shared one only once it exists.
        const uint32_t size = (uint64_t)m_maxParticles * 4 > 65536 ? 4 : 2;
        VeCountedPtr<VeMemoryBuffer> data =
            count <= UINT32_MAX ? NewData(count * size) : VeCountedPtr<VeMemoryBuffer>();
        VeGPUIndexBufferPtr fresh;
        if (data.IsValid())
        {
            // 16384 particles have 65536 vertices, whose highest index, 65535, still fits 16 bits;
            // one particle more takes the 32-bit branch.
            if (size == 2)
                FillIndices((uint16_t*)data->GetData(), m_maxParticles);
            else
                FillIndices((uint32_t*)data->GetData(), m_maxParticles);
            fresh = VeGPUResourceManager::GetRef()->CreateResourceIndex(VeGPUResource::GPU_RESOURCE_STATIC, size,
                                                                        (uint32_t)count, data);
        }
        if (!fresh.IsValid())
        {
            LogError("Can't create billboard particle index buffer", __LINE__);
            return false;
        }
        // Earlier users move to the bigger buffer at their next draw. Its leading indices describe
        // the same quads, so their output stays the same.
        shared.index = fresh;
    }
    // Counted only after success, so that Leave takes back exactly what was added.
    ++shared.indexUsers;
    m_usesIndexBuffer = true;
    return true;
}

bool VeCPUBillboardParticleRenderer::PrepareTexCoordBuffer()
{
    // An effect without this stream needs no texture coordinates: that is success, but the
    // renderer does not become a user.
    VeVertexStreamDecl* stream = m_effect.IsValid() ? m_effect->GetVertexStreamDecl("particleTex") : nullptr;
    if (!stream)
        return true;
    const VeVertexElementArray& elements = stream->GetElements();
    if (elements.GetCount() != 1)
    {
        LogError("Particle texture stream can only have one element", __LINE__);
        return false;
    }
    if (elements[0]->GetName().Compare("TexCoord") != 0)
    {
        LogError("Element in particle texture stream must be TexCoord", __LINE__);
        return false;
    }
    // The data written below is two half floats per vertex, 4 bytes, so no other type would read
    // it correctly.
    if (elements[0]->GetType() != VeVertexElement::HALF2)
    {
        LogError("Element in particle texture stream must be of type half2", __LINE__);
        return false;
    }

    SharedBuffers& shared = Shared();
    const uint64_t vertices = (uint64_t)m_maxParticles * 4;
    if (!shared.texCoords.IsValid() || shared.texCoords->GetNumVertices() < vertices)
    {
        VeCountedPtr<VeMemoryBuffer> data =
            vertices <= UINT32_MAX ? NewData(vertices * 4) : VeCountedPtr<VeMemoryBuffer>();
        VeGPUVertexBufferPtr fresh;
        if (data.IsValid())
        {
            const uint16_t zero = Imath::half(0.0f).bits(), one = Imath::half(1.0f).bits();
            // Corners (0,0), (1,0), (1,1), (0,1), in the vertex order FillIndices relies on; 16
            // bytes for each particle.
            const uint16_t corners[8] = {zero, zero, one, zero, one, one, zero, one};
            uint8_t* out = (uint8_t*)data->GetData();
            for (uint32_t i = 0; i < m_maxParticles; ++i, out += sizeof(corners))
                memcpy(out, corners, sizeof(corners));
            fresh = VeGPUResourceManager::GetRef()->CreateResourceVertex(
                VeGPUResource::GPU_RESOURCE_STATIC, 4, (uint32_t)vertices, data, VeGPUResource::BIND_VERTEX_BUFFER,
                VeString());
        }
        if (!fresh.IsValid())
        {
            LogError("Can't create particle texcoord vertex buffer", __LINE__);
            return false;
        }
        shared.texCoords = fresh;
    }
    ++shared.texCoordUsers;
    m_usesTexCoordBuffer = true;
    return true;
}

bool VeCPUBillboardParticleRenderer::Draw(VeGPUVertexBufferPtr vb, uint32_t particleCount)
{
    return Draw(VeString("Billboard"), vb, particleCount);
}

bool VeCPUBillboardParticleRenderer::Draw(const VeString& technique, VeGPUVertexBufferPtr vb, uint32_t particleCount)
{
    if (!vb.IsValid() || !m_effect.IsValid() || !m_initialized)
    {
        LogError("ERROR: Unable to draw particle system.", __LINE__);
        return false;
    }
    // Nothing to draw counts as success, and the effect is not begun.
    if (particleCount == 0)
        return true;
    // Once Begin has succeeded, every way out below must call End.
    uint32_t passes = 0;
    if (!m_effect->Begin(technique, &passes))
    {
        LogError("VeEffect::Begin failed", __LINE__);
        return false;
    }
    if (!m_effect->BindVertexBuffer("particles", vb.get(), 0))
    {
        LogError("Unable to bind vertex buffer!\n", __LINE__);
        m_effect->End();
        return false;
    }

    // Read at each draw, since another renderer may have replaced the buffers with bigger ones.
    const SharedBuffers& shared = Shared();
    // The index buffer is bound whenever it exists, so that the draw never
    // runs through another object's index buffer.
    if (shared.index.IsValid())
        m_effect->BindIndexBuffer(shared.index.get());
    if (!shared.index.IsValid() || !shared.texCoords.IsValid())
        LogError("Unable to apply VeCPUBillboardParticleRenderer state.\n", __LINE__);
    else if (!m_effect->BindVertexBuffer("particleTex", shared.texCoords.get(), 0))
        LogError("Unable to TexCoord vertex buffer!\n", __LINE__);
    else
    {
        BindTextures();
        // Without an owner the effect gets time 0.
        UploadEffectParameters(m_owner ? m_owner->GetTime() : 0.0);
    }
    if (!shared.index.IsValid())
    {
        m_effect->End();
        return false;
    }

    // Taken from the buffer, not from this renderer's own maximum: a renderer for 100 particles
    // may be using 32-bit indices made for 20000.
    const uint32_t indexSize = shared.index->GetElementSize();
    for (uint32_t p = 0; p < passes; ++p)
    {
        if (!m_effect->BeginPass(p))
        {
            LogError("VeEffect::BeginPass failed", __LINE__);
            m_effect->End();
            return false;
        }
        // 10 particles use 40 vertices and 60 indices, or 20 triangles. The count must stay within
        // what the shared index buffer covers.
        VeRenderManager::GetRef()->DrawIndexed(VeRenderManager::TRIANGLE_LIST, 0, 4 * particleCount, 0,
                                               6 * particleCount, 0, indexSize);
        if (!m_effect->EndPass())
        {
            LogError("VeEffect::EndPass failed", __LINE__);
            m_effect->End();
            return false;
        }
    }
    if (!m_effect->End())
    {
        LogError("VeEffect::End failed", __LINE__);
        return false;
    }
    return true;
}
