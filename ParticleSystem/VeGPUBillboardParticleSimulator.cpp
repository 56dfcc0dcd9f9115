/*
 * Advances a particle system on the GPU by streaming each step's particle state from one vertex
 * buffer into another. Initialize lays out the record, allocates the buffers and textures and
 * picks the count texture's size; until it succeeds, Run only logs an error. Each Run swaps the
 * two stream buffers; the first step then seeds one from the zero-filled initial buffer, and later
 * steps measure the fill ratio in CountPass before UpdatePass uses it. The count texture is shared
 * between simulators through a file-level record with a holder count and a generation number,
 * which MakeCountTexture and LeaveSharedCountTexture keep in step.
 */
#include "ParticleSystem/VeGPUBillboardParticleSimulator.h"

#include <cstring>
#include <new>

#include <windows.h>

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeEffectTechnique.h"
#include "ParticleSystem/VeEmitter.h"
#include "ParticleSystem/VeParticleAction.h"
#include "foundation/VeImageData2D.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "graphics/VeWindowManager.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"

namespace
{

typedef VeGPUResource R;

void Log(const VeString& text, int line, VeLogMessageType level = VE_LOG_ERROR)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

// The count texture the simulators share: replaced by a bigger one when a
// simulator needs it, dropped when the last simulator holding it lets go.
struct SharedCountTexture
{
    VeGPUTexture2DArrayPtr texture;
    uint32_t holders = 0;
    // Goes up with each replacement, so a simulator that joined an earlier texture can tell that
    // the holder count is no longer about its own.
    uint32_t generation = 0;
};

SharedCountTexture& Shared()
{
    static SharedCountTexture shared;
    return shared;
}

VeCamera* ActiveCamera()
{
    return VeCameraManager::HasInstance() ? VeCameraManager::GetRef().GetActiveCamera() : nullptr;
}

// Describes a view of the first array slice only. MakeCountTexture uses it for a one-level render
// target and for a sampling view of the whole mip chain.
VeGPUResourceViewDescription TextureView(int32_t viewType, int32_t format, uint16_t mip, uint16_t levels)
{
    VeGPUResourceDescription range;
    range.Texture2D.nMipSlice = mip;
    range.Texture2D.nMipLevels = levels;
    range.Texture2D.nFirstArraySlice = 0;
    range.Texture2D.nArraySize = 1;
    return VeGPUResourceViewDescription(viewType, format, R::GPU_RESOURCE_TEXTURE_2D_ARRAY, range);
}

}  // namespace

VeGPUBillboardParticleSimulator::VeGPUBillboardParticleSimulator(VeParticleBufferManager* manager)
    : VeParticleSimulator(manager),
      m_hostBuffer(nullptr),
      m_capacity(0),
      m_steps(0),
      m_side(0),
      m_dt(0.0f),
      m_ratioFull(0.0f),
      m_extraSpace(0.0f),
      m_seed(0.0f),
      m_holdsShared(false),
      m_sharedGeneration(0)
{
}

VeGPUBillboardParticleSimulator::~VeGPUBillboardParticleSimulator()
{
    ReleaseBuffers();
    delete[] m_hostBuffer;
}

VeGPUTexture2DArrayPtr VeGPUBillboardParticleSimulator::GetSharedCountTexture()
{
    return Shared().texture;
}

uint32_t VeGPUBillboardParticleSimulator::GetSharedCountTextureHolders()
{
    return Shared().holders;
}

bool VeGPUBillboardParticleSimulator::Initialize()
{
    // The order matters: AllocateBuffers turns the layout's offsets into pointers, and it sets
    // m_capacity, which sizes the vertex buffers and the count texture made after it.
    if (!LayOutParticleRecord("GPU"))
        return false;
    if (!AllocateBuffers() || !CreateStreamOutBuffers())
        return false;
    m_particleCount = m_capacity;
    if (!m_initial.IsValid() && !MakeInitialBuffer())
        return false;
    if (!MakeRandomTexture())
        return false;

    const uint32_t n = m_capacity;
    uint32_t side = 0;
    // Each limit is the square of its side less one, so the smallest listed square is chosen that
    // holds every slot with at least one texel to spare. For n = 1000 the loop passes 15, 63 and
    // 255, stops at 1023 with k = 3 and gives side 4 << 3 = 32, or 1024 texels.
    const uint32_t limits[8] = {15, 63, 255, 1023, 4095, 16383, 65535, 262143};
    for (uint32_t k = 0; k < 8 && !side; ++k)
        if (n <= limits[k])
            side = 4u << k;
    if (!side || m_maxParticles > limits[7])
    {
        Log("Too many particles!", __LINE__);
        return false;
    }
    m_side = side;
    // The share of texels left over once each slot has one: with n = 1000 and side 32 it is 24 /
    // 1024, about 0.023. UpdatePass hands it to the effect along with the measured ratio.
    m_extraSpace = (float)(side * side - n) / (float)(side * side);
    if (!MakeCountTexture())
        return false;
    m_ready = true;
    return true;
}

bool VeGPUBillboardParticleSimulator::AllocateBuffers()
{
    // Cleared first, so a failure anywhere later in Initialize leaves Run refusing to step.
    m_ready = false;
    SetSort(m_sort);
    // The entries point into the host buffer deleted just below, so they are cleared before it
    // goes and stay null if the new allocation fails.
    for (VeParticleAttributeLayout& entry : m_layout)
        entry.base = nullptr;
    delete[] m_hostBuffer;
    m_hostBuffer = nullptr;
    ReleaseBuffers();
    m_capacity = m_maxParticles;
    if (m_capacity > MAX_VERTICES)
    {
        Log("maxVertices greater than maximum allowed\n", __LINE__);
        m_capacity = MAX_VERTICES;
    }
    // The cast makes the product size_t arithmetic, and the extra byte keeps the allocation from
    // being empty at a capacity of zero.
    m_hostBuffer = new (std::nothrow) uint8_t[(size_t)m_capacity * PARTICLE_BYTES + 1];
    if (!m_hostBuffer)
    {
        Log("ERROR: Not enough host memory for particle attribute buffer!\n", __LINE__);
        return false;
    }
    for (VeParticleAttributeLayout& entry : m_layout)
        entry.base = m_hostBuffer + entry.offset;
    return true;
}

bool VeGPUBillboardParticleSimulator::CreateStreamOutBuffers()
{
    VeGPUResourceManager* manager = VeGPUResourceManager::GetRef();
    // Both buffers get both bind flags because the swap in Run makes each one input in one step
    // and output in the next.
    const uint32_t bind = R::BIND_VERTEX_BUFFER | R::BIND_STREAM_OUTPUT;
    m_other = manager->CreateResourceVertex(R::GPU_RESOURCE_DYNAMIC, GetVertexSize(), m_capacity,
                                            VeCountedPtr<VeMemoryBuffer>(), bind, VeString());
    m_current = manager->CreateResourceVertex(R::GPU_RESOURCE_DYNAMIC, GetVertexSize(), m_capacity,
                                              VeCountedPtr<VeMemoryBuffer>(), bind, VeString());
    if (!m_other.IsValid() || !m_current.IsValid())
    {
        Log("Error creating Stream Out buffers", __LINE__);
        return false;
    }
    return true;
}

bool VeGPUBillboardParticleSimulator::MakeInitialBuffer()
{
    m_initial = VeGPUResourceManager::GetRef()->CreateResourceVertex(
        R::GPU_RESOURCE_DYNAMIC, m_vertexSize, m_capacity, VeCountedPtr<VeMemoryBuffer>(), R::BIND_VERTEX_BUFFER,
        VeString());
    void* bytes = m_initial.IsValid() ? m_initial->Lock(R::MAP_WRITE_DISCARD, false) : nullptr;
    if (bytes)
        memset(bytes, 0, (size_t)m_vertexSize * m_capacity);
    // The test on bytes comes first, so Unmap is called only when Lock gave a pointer.
    if (!bytes || !m_initial->Unmap())
    {
        Log("Error initializing VB.\n", __LINE__);
        return false;
    }
    return true;
}

// The given buffer and count are not used; the particle count goes back to the full capacity.
bool VeGPUBillboardParticleSimulator::SetWarmUpVB(VeGPUVertexBufferPtr, uint32_t)
{
    m_particleCount = m_capacity;
    return MakeInitialBuffer();
}

bool VeGPUBillboardParticleSimulator::MakeRandomTexture()
{
    const int side = 128;
    velko_crt::srand((unsigned int)((uint64_t)_time64(nullptr) & 0xFFFFFFFFu));
    VeMemoryBuffer* data = VeMemoryBuffer::Allocate(side * side * 4);
    uint8_t* bytes = (uint8_t*)data->GetData();
    // Scales each draw to 0 through 255 and cuts the fraction off, so 255 comes up only when rand
    // returns its maximum; a draw at half the maximum gives 127.
    for (int i = 0; i < side * side * 4; ++i)
        bytes[i] = (uint8_t)(int)(velko_crt::rand() / (double)velko_crt::RAND_MAX_VALUE * 255.0);
    m_randomTexture = VeGPUResourceManager::GetRef()->CreateTexture2DArray(
        R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_NONE, 1, side,
        side, 1, 1, 0, VeCountedPtr<VeMemoryBuffer>(data), VeString());
    if (!m_randomTexture.IsValid())
    {
        Log("Error loading random texture", __LINE__, VE_LOG_WARNING);
        return false;
    }
    // Recorded by name so that BindTextureBindings can bind it for each technique and
    // ReleaseBuffers can take it off the effect again.
    TextureBinding binding = {"randTex", m_randomTexture->GetDefaultSamplingView()};
    m_textureBindings.PushBack(binding);
    return true;
}

bool VeGPUBillboardParticleSimulator::MakeCountTexture()
{
    SharedCountTexture& shared = Shared();
    if (!shared.texture.IsValid() || shared.texture->GetWidth() < m_side)
    {
        VeGPUTexture2DArrayPtr fresh = VeGPUResourceManager::GetRef()->CreateTexture2DArray(
            R::GPU_RESOURCE_DYNAMIC, R::BIND_SHADER_RESOURCE | R::BIND_RENDER_TARGET, 0,
            VE_FORMAT_R16G16B16A16_FLOAT, VeGPUTexture::MIP_AUTO_GENERATE, 0, (uint16_t)m_side, (uint16_t)m_side, 1,
            1, 0, VeCountedPtr<VeMemoryBuffer>(), VeString());
        if (fresh.IsValid())
        {
            // Earlier holders keep the smaller texture they took their views from.
            shared.texture = fresh;
            // The count starts again for the new texture. If two simulators hold generation 1 and
            // a third brings in generation 2, the count goes to 0 and then to 1, and the first two
            // no longer affect it when they leave.
            shared.holders = 0;
            ++shared.generation;
        }
    }
    if (shared.texture.IsValid())
    {
        m_countTexture = shared.texture;
        m_countTarget = m_countTexture->GetRenderableView(
            TextureView(VE_RENDERABLE_VIEW, VE_FORMAT_R16G16B16A16_FLOAT, 0, 1));
        m_countView = m_countTexture->GetSamplingView(TextureView(VE_SAMPLING_VIEW, VE_FORMAT_R16G16B16A16_FLOAT, 0,
                                                                  m_countTexture->GetNumMipLevels()));
    }
    if (!m_countTexture.IsValid() || !m_countTarget.IsValid())
    {
        Log("Unable to create GPUBillboardParticleSimulator countTexture.\n", __LINE__);
        return false;
    }
    ++shared.holders;
    m_holdsShared = true;
    m_sharedGeneration = shared.generation;
    return true;
}

void VeGPUBillboardParticleSimulator::LeaveSharedCountTexture()
{
    SharedCountTexture& shared = Shared();
    // The tests run left to right, so the count goes down only for a simulator that holds the
    // current generation. The shared reference is dropped when that brings it to 0; clearing
    // m_holdsShared afterwards makes a second call do nothing.
    if (m_holdsShared && m_sharedGeneration == shared.generation && --shared.holders == 0)
        shared.texture = VeGPUTexture2DArrayPtr();
    m_holdsShared = false;
}

void VeGPUBillboardParticleSimulator::ReleaseBuffers()
{
    m_initial = VeGPUVertexBufferPtr();
    m_other = VeGPUVertexBufferPtr();
    m_current = VeGPUVertexBufferPtr();
    m_countTarget = VeGPURenderableResourceViewPtr();
    m_countView = VeGPUSamplingResourceViewPtr();
    m_countTexture = VeGPUTexture2DArrayPtr();
    LeaveSharedCountTexture();
    if (m_effect.IsValid())
        for (const TextureBinding& binding : m_textureBindings)
            m_effect->BindTexture(binding.name, VeGPUSamplingResourceViewPtr());
    m_textureBindings.Clear();
    m_randomTexture = VeGPUTexture2DArrayPtr();
}

bool VeGPUBillboardParticleSimulator::Update(double time)
{
    // Run measures its step from m_lastTime, so the new time is stored only after it. The result
    // is true even when Run has logged a failure.
    Run(time);
    m_lastTime = time;
    return true;
}

void VeGPUBillboardParticleSimulator::Run(double time)
{
    // Nothing runs before a successful Initialize, so the run-up comes first.
    if (!m_ready)
    {
        Log("ERROR: Unable to simulate particle system.\n", __LINE__);
        return;
    }
    m_dt = (float)(time - m_lastTime);
    // Swapping first makes the output of the last step the input of this one. With A in m_other
    // and B in m_current, step 0 swaps them and the run-up writes B; step 1 swaps again, reads B
    // and writes A.
    const VeGPUVertexBufferPtr swap = m_current;
    m_current = m_other;
    m_other = swap;
    m_seed += 0.013f;
    // Keeps the seed between 0 and 1: it grows by 0.013 a step and drops by 1 once it passes 1.
    if (m_seed > 1.0f)
        m_seed -= 1.0f;
    if (m_steps == 0)
        RunUpPass();
    else
    {
        CountPass();
        UpdatePass(time);
    }
    ++m_steps;
}

void VeGPUBillboardParticleSimulator::BindTextureBindings()
{
    for (const TextureBinding& binding : m_textureBindings)
        m_effect->BindTexture(binding.name, binding.view);
}

void VeGPUBillboardParticleSimulator::SetFloat(const char* name, float value)
{
    // A value the effect does not declare is skipped.
    if (VeEffectParameter* parameter = m_effect->GetParameter(name))
        parameter->SetFloat(value);
}

bool VeGPUBillboardParticleSimulator::DrawPasses(uint32_t passes)
{
    for (uint32_t p = 0; p < passes; ++p)
    {
        if (!m_effect->BeginPass(p))
        {
            Log("VeEffect::BeginPass failed", __LINE__);
            m_effect->End();
            return false;
        }
        VeRenderManager::GetRef()->DrawNonIndexed(VeRenderManager::POINT_LIST, m_capacity, 0);
        if (!m_effect->EndPass())
        {
            Log("VeEffect::EndPass failed", __LINE__);
            m_effect->End();
            return false;
        }
    }
    return true;
}

void VeGPUBillboardParticleSimulator::RunUpPass()
{
    uint32_t passes = 0;
    if (!m_effect.IsValid() || !m_effect->Begin(VeString("RunUp"), &passes))
    {
        Log("VeEffect::Begin failed", __LINE__);
        return;
    }
    m_effect->BindVertexBuffer("particles", m_initial.get(), 0);
    m_effect->BindVertexBuffer("particles_out", m_other.get(), 0);
    BindTextureBindings();
    // DrawPasses has already ended the technique on failure, so a second End here would be one too
    // many.
    if (!DrawPasses(passes))
        return;
    m_effect->BindVertexBuffer("particles", nullptr, 0);
    m_effect->End();
}

// A false return means that the technique was not begun, so the caller must not end it.
bool VeGPUBillboardParticleSimulator::BeginStepPass(const char* technique, uint32_t* passes)
{
    // Run has already turned away a simulator that is not ready.
    if (!m_effect.IsValid())
    {
        Log("ERROR: Unable to simulate particle system.\n", __LINE__);
        return false;
    }
    if (!m_effect->GetTechnique(technique))
    {
        Log("Invalid technique. Unable to render particle system\n", __LINE__);
        return false;
    }
    VeCamera* camera = ActiveCamera();
    if (!camera)
    {
        Log("No camera set!  You must call OM:SetCurrentCamera before drawing!", __LINE__);
        return false;
    }
    if (!m_effect->Begin(VeString(technique), passes))
    {
        Log("VeEffect::Begin failed", __LINE__);
        return false;
    }
    BindTextureBindings();
    if (VeEffectParameter* mvp = m_effect->GetParameter("mVP"))
        mvp->SetFloatMatrix(camera->GetViewProjectionMatrix());
    return true;
}

void VeGPUBillboardParticleSimulator::CountPass()
{
    VeRenderManager* rm = VeRenderManager::GetRef();
    uint32_t vx, vy, vw, vh, sx, sy, sw, sh;
    // The viewport, scissor and clear colour are changed for this pass, so they are read first to
    // be available for the restore at the end.
    rm->GetViewport(vx, vy, vw, vh);
    rm->GetScissor(sx, sy, sw, sh);
    rm->Viewport(0, 0, m_side, m_side);
    rm->Scissor(0, 0, m_side, m_side);
    const VeVector4 clearColor = rm->GetClearColor();
    rm->SetRenderTargets(1, &m_countTarget, VeGPUDepthStencilResourceViewPtr());
    rm->SetClearColor(VeVector4(0, 0, 0, 1));
    rm->SetClearDepth(1.0f);
    rm->Clear(true, false, false, 0);

    uint32_t passes = 0;
    // A failed check or pass skips to the restore code below and leaves m_ratioFull at its
    // previous value, which UpdatePass then uses.
    if (BeginStepPass("Count", &passes))
    {
        SetFloat("nParticles", (float)m_capacity);
        SetFloat("cTexWidth", (float)m_side);
        SetFloat("cTexHeight", (float)m_side);
        m_effect->BindVertexBuffer("particles", m_current.get(), 0);
        m_effect->BindVertexBuffer("particles_out", m_other.get(), 0);
        if (DrawPasses(passes))
        {
            if (!m_effect->End())
                Log("VeEffect::End failed", __LINE__);
            else
            {
                // The last level is one texel: the mean of the whole texture.
                m_countTexture->GenerateMips(0, 0, 0, 1);
                VeCountedPtr<VeImageData2D> top =
                    m_countTexture->ReadMipLevel(0, (uint16_t)(m_countTexture->GetNumMipLevels() - 1));
                if (top.IsValid() && top->GetNumChannels() > 1)
                    m_ratioFull = top->Pixel(0, 0, 1);
            }
        }
    }

    // The frame's targets again, whatever happened.
    VeGPUResourceManager* resources = VeGPUResourceManager::GetRef();
    VeGPURenderableResourceViewPtr backBuffer = resources->GetBackBufferView();
    rm->SetRenderTargets(backBuffer.IsValid() ? 1 : 0, &backBuffer, resources->GetDefaultZBufferView());
    // With a window manager the full window area is set, not the saved rectangles; those serve
    // only when there is none.
    if (const VeWindowManager* window = VeWindowManager::GetExistingPtr())
    {
        rm->Viewport(0, 0, window->GetWindowWidth(), window->GetWindowHeight());
        rm->Scissor(0, 0, window->GetWindowWidth(), window->GetWindowHeight());
    }
    else
    {
        rm->Viewport(vx, vy, vw, vh);
        rm->Scissor(sx, sy, sw, sh);
    }
    rm->SetClearColor(clearColor);
    rm->SetClearDepth(1.0f);
}

void VeGPUBillboardParticleSimulator::UpdatePass(double time)
{
    uint32_t passes = 0;
    if (!BeginStepPass("UpdatePosition", &passes))
        return;
    SetFloat("dt", m_dt);
    SetFloat("seed", m_seed);
    SetFloat("ratioFull", m_ratioFull);
    SetFloat("extraSpace", m_extraSpace);
    SetFloat("nParticles", (float)m_capacity);
    SetFloat("cTexWidth", (float)m_side);
    SetFloat("cTexHeight", (float)m_side);
    SetFloat("time", (float)time);
    for (VeParticleAction* action : m_actions)
        if (action->IsEnabled())
            action->SetEffectParameters(m_effect);
    for (VeEmitter* emitter : m_emitters)
        if (emitter->IsEnabled())
            emitter->SetEffectParameters(m_effect, time);
    // Reads the same buffer that CountPass measured, so the ratio describes the particles being
    // updated.
    m_effect->BindVertexBuffer("particles", m_current.get(), 0);
    m_effect->BindVertexBuffer("particles_out", m_other.get(), 0);
    if (DrawPasses(passes) && !m_effect->End())
        Log("VeEffect::End failed", __LINE__);
}
