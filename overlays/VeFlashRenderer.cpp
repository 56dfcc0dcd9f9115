/*
 * Turns the movie kit's calls into draws through one effect. BeginFrame sets the viewport and view
 * matrix and resets blend and mask state. Style, transform, blend and geometry calls then only
 * store state or fill ring buffers. The draw calls combine that state: they check the uploaded
 * ranges, set effect parameters, pick a technique from blend mode, glyph and mask flags, and issue
 * one draw per pass. EndFrame restores the viewport found at BeginFrame. If the effect or any part
 * of it is missing, m_effectReady stays false and the draws return at once, since the cached
 * pointers may be null.
 */
#include "overlays/VeFlashRenderer.h"

#include <cmath>
#include <cstring>

#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeEffectTechnique.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeMemoryBuffer.h"
#include "foundation/VeVector.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "overlays/VeFlashTexture.h"

// Constant data, so the table exists before any code runs.
const char* const VeFlashRenderer::ms_techniqueNames[TECHNIQUE_COUNT] = {
    "Normal_RenderMask",
    "Normal_BlendNormal",
    "Normal_BlendMultiply",
    "Normal_BlendLighten",
    "Normal_BlendDarken",
    "Normal_BlendAdd",
    "Normal_BlendSubtract",
    "Glyph_BlendNormal",
    "Glyph_BlendMultiply",
    "Glyph_BlendLighten",
    "Glyph_BlendDarken",
    "Glyph_BlendAdd",
    "Glyph_BlendSubtract",
    "Normal_UseMask_BlendNormal",
    "Normal_UseMask_BlendMultiply",
    "Normal_UseMask_BlendLighten",
    "Normal_UseMask_BlendDarken",
    "Normal_UseMask_BlendAdd",
    "Normal_UseMask_BlendSubtract",
    "Glyph_UseMask_BlendNormal",
    "Glyph_UseMask_BlendMultiply",
    "Glyph_UseMask_BlendLighten",
    "Glyph_UseMask_BlendDarken",
    "Glyph_UseMask_BlendAdd",
    "Glyph_UseMask_BlendSubtract",
};

namespace {

// Scales a colour byte to the range 0 to 1; it is 1 / 255.
const float kByteToFloat = 0.003921569f;
// Sizes in bytes. A shape vertex is two int16 coordinates, an index is a uint16, and a glyph
// vertex is four floats. Upload and the buffer creation both rely on them, so they must change
// together with the data written.
const uint32_t kVertexSize = 4;
const uint32_t kIndexSize = 2;
const uint32_t kGlyphVertexSize = 16;

// The caller passes its own __LINE__, because inside this helper the macro would give the same
// line for every message.
void Log(const char* text, VeLogMessageType level, int line)
{
    VeLogManager::GetRef()->Log(VeString(text), level, __FILE__, line);
}

// Made at each use: a renderer can die in the engine's exit handler, after
// the destructors of function-local statics have run.
VeString TexSlot()
{
    return VeString("tTex");
}

int16_t ToShort(float v)
{
    return GToVertexCoordinate(v);
}

// Whether first + count lies within [0, limit] (all in 64 bits).
bool WithinRange(int64_t first, int64_t count, int64_t limit)
{
    // Negative counts are refused here too, so callers can cast to uint32_t once this has passed.
    // Example: first 84, count 16 and limit 100 pass, while count 17 fails.
    return first >= 0 && count >= 0 && first + count <= limit;
}

}  // namespace

// The technique table is nulled before SetUpEffect because that function stops at the first
// missing item and leaves the rest untouched. The rings and the glyph buffer are not made here;
// they appear with the first data that needs them.
VeFlashRenderer::VeFlashRenderer()
    : m_effectReady(false), m_useTexture(nullptr), m_useTextureFiltering(nullptr), m_clampTexCoords(nullptr),
      m_color(nullptr), m_transform(nullptr), m_colorTransformParameter(nullptr), m_texCoordTransform(nullptr),
      m_normalVerts(nullptr), m_glyphVerts(nullptr), m_drawingGlyphs(false), m_renderingMask(false),
      m_usingMask(false), m_suppressed(false), m_blendMode(0), m_savedX(0), m_savedY(0), m_savedWidth(0),
      m_savedHeight(0), m_vertexStart(0), m_vertexFill(0), m_verticesSet(false),
      m_indexStart(0), m_indexFill(0), m_indicesSet(false)
{
    for (VeEffectTechnique*& technique : m_techniques)
        technique = nullptr;
    m_effectReady = SetUpEffect();
    // Runs whether or not the effect was set up, so these resources do not depend on
    // m_effectReady.
    MakeConstantResources();
}

VeFlashRenderer::~VeFlashRenderer()
{
    // The effect may still have a view bound from the last draw. Binding an empty one makes it let
    // go before the resources are released, and the effect itself goes last.
    if (m_effect.IsValid())
        m_effect->BindTexture(TexSlot(), VeGPUSamplingResourceViewPtr());
    m_dummyView = VeGPUSamplingResourceViewPtr();
    m_dummyTexture = VeGPUTexture2DArrayPtr();
    m_clearIndices = VeCountedPtr<VeGPUIndexBuffer>();
    m_clearVertices = VeCountedPtr<VeGPUVertexBuffer>();
    m_indexRing = VeCountedPtr<VeGPUIndexBuffer>();
    m_glyphBuffer = VeCountedPtr<VeGPUVertexBuffer>();
    m_vertexRing = VeCountedPtr<VeGPUVertexBuffer>();
    m_blendStack.Clear();
    m_effect = VeEffectPtr();
}

// Looks up everything the draws use and caches the pointers. It returns false at the first missing
// item, so the pointers after that one stay null and must not be used unless m_effectReady is
// true.
bool VeFlashRenderer::SetUpEffect()
{
    m_effect = VeEffectManager::GetRef()->LoadEffect("Global/gUI.vefx");
    if (!m_effect.IsValid())
    {
        Log("Error loading UI effect file", VE_LOG_CRITICAL, __LINE__);
        return false;
    }
    struct Lookup
    {
        // Each row pairs an effect parameter name with the member that caches it, so a new
        // parameter needs only a member and a row here.
        const char* name;
        VeEffectParameter** slot;
        const char* message;
    };
    const Lookup parameters[] = {
        {"bUseTexture", &m_useTexture, "Flash effect file is missing \"bUseTexture\" parameter"},
        {"bUseTextureFiltering", &m_useTextureFiltering,
         "Flash effect file is missing \"bUseTextureFiltering\" parameter"},
        {"bClampTexCoords", &m_clampTexCoords, "Flash effect file is missing \"bClampTexCoords\" parameter"},
        {"cColor", &m_color, "Flash effect file is missing \"cColor\" parameter"},
        {"mTransform", &m_transform, "Flash effect file is missing \"mTransform\" parameter"},
        {"vColorTransform", &m_colorTransformParameter,
         "Flash effect file is missing \"vColorTransformParam\" parameter"},
        {"vTexCoordTransform", &m_texCoordTransform,
         "Flash effect file is missing \"vTexCoordTransform\" parameter"},
    };
    for (const Lookup& p : parameters)
    {
        *p.slot = m_effect->GetParameter(VeString(p.name));
        if (!*p.slot)
        {
            Log(p.message, VE_LOG_CRITICAL, __LINE__);
            return false;
        }
        // Texturing starts switched off; ApplyStyle and DrawGlyphs set it again for each draw.
        if (p.slot == &m_useTexture)
            m_useTexture->SetBool(false);
    }
    m_normalVerts = m_effect->GetVertexStreamDecl(VeString("normalVerts"));
    if (!m_normalVerts)
    {
        Log("Flash effect file is missing \"normalVerts\" stream.", VE_LOG_CRITICAL, __LINE__);
        return false;
    }
    m_glyphVerts = m_effect->GetVertexStreamDecl(VeString("glyphVerts"));
    if (!m_glyphVerts)
    {
        Log("Flash effect file is missing \"glyphVerts\" stream.", VE_LOG_CRITICAL, __LINE__);
        return false;
    }
    // The cached order is that of ms_techniqueNames, on which the index arithmetic in
    // SelectTechnique depends. Reordering the names without changing that arithmetic would draw
    // with the wrong technique.
    for (uint32_t i = 0; i < TECHNIQUE_COUNT; ++i)
    {
        m_techniques[i] = m_effect->GetTechnique(VeString(ms_techniqueNames[i]));
        if (!m_techniques[i])
        {
            VeString message;
            message.Format("Flash effect file is missing Technique: '%s'", ms_techniqueNames[i]);
            VeLogManager::GetRef()->Log(message, VE_LOG_CRITICAL, __FILE__, __LINE__);
            return false;
        }
    }
    return true;
}

// Makes the resources whose size does not change with the movie: a one-texel texture, bound when a
// draw has no texture of its own, and the quad used to fill the background.
void VeFlashRenderer::MakeConstantResources()
{
    VeGPUResourceManager* manager = VeGPUResourceManager::GetRef();
    VeMemoryBuffer* texel = VeMemoryBuffer::Allocate(1);
    *static_cast<uint8_t*>(texel->GetData()) = 0;
    m_dummyTexture = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_STATIC,
                                                   VeGPUResource::BIND_SHADER_RESOURCE, 0, VE_FORMAT_A8_UNORM,
                                                   VeGPUTexture::MIP_NONE, 1, 1, 1, 1, 1, 0,
                                                   VeCountedPtr<VeMemoryBuffer>(texel));
    if (m_dummyTexture.IsValid())
        m_dummyView = m_dummyTexture->GetDefaultSamplingView();
    else
        Log("Creating dummy texture for Flash renderer", VE_LOG_ERROR, __LINE__);

    // Dynamic because ClearBackground rewrites the four corners at each call; the indices below do
    // not change, so that buffer is static.
    m_clearVertices = manager->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_DYNAMIC, kVertexSize, 4,
                                                    VeCountedPtr<VeMemoryBuffer>(),
                                                    VeGPUResource::BIND_VERTEX_BUFFER);
    // The corners are stored as top left, top right, bottom left, bottom right. The two triangles
    // share the edge between corners 1 and 2.
    const uint16_t indices[6] = {0, 1, 2, 1, 2, 3};
    m_clearIndices = manager->CreateResourceIndex(VeGPUResource::GPU_RESOURCE_STATIC, kIndexSize, 6,
                                                  VeCountedPtr<VeMemoryBuffer>(
                                                      VeMemoryBuffer::Copy(indices, sizeof(indices))));
}

// The answers are constants and do not ask the device. A null caps gives false.
bool VeFlashRenderer::GetCapabilities(GRendererCaps* caps)
{
    if (!caps)
        return false;
    caps->CapBits = 4;
    caps->VertexFormats = 3;
    caps->BlendModes = 0x36B;
    caps->MaxTextureSize = 2048;
    return true;
}

// The renderer keeps no pointer to the new texture, but hands it a pointer to itself.
GTexture* VeFlashRenderer::CreateTexture()
{
    return new VeFlashTexture(this);
}

// ---------------------------------------------------------------------------
// Frames

void VeFlashRenderer::BeginFrame(uint32_t background, const GViewport& viewport, float x0, float x1, float y0,
                                 float y1)
{
    // The viewport is saved before it is changed, because EndFrame puts back exactly these values.
    // The movie viewport is taken as relative to the saved one, so its corner is added to the
    // saved corner below.
    VeRenderManager* render = VeRenderManager::GetRef();
    render->GetViewport(m_savedX, m_savedY, m_savedWidth, m_savedHeight);
    const float sx = std::fmax(x1 - x0, 1.0f);
    const float sy = std::fmax(y1 - y0, 1.0f);
    const int64_t W = m_savedWidth, H = m_savedHeight;
    // 64-bit values keep sums such as Left + Width from overflowing and let a negative Left be
    // compared with the unsigned sizes.
    const int64_t L = viewport.Left, T = viewport.Top, Wm = viewport.Width, Hm = viewport.Height;

    // The part of the movie viewport inside the saved one, and the movie
    // rectangle it shows.
    const int64_t left = L < 0 ? 0 : L, top = T < 0 ? 0 : T;
    const int64_t right = L + Wm > W ? W : L + Wm, bottom = T + Hm > H ? H : T + Hm;
    bool empty = Wm <= 0 || Hm <= 0 || right <= left || bottom <= top;
    float cx0 = x0, cx1 = x1, cy0 = y0, cy1 = y1;
    if (!empty)
    {
        // Cuts the movie rectangle in the same proportion as the pixels. Example: Left -100, Width
        // 400, a movie from 0 to 200 and a saved width of 800 leave pixels 0 to 300. cx0 becomes
        // 100 * 200 / 400 = 50 and cx1 stays 200, so the scale remains half a movie unit per
        // pixel.
        if (L < 0)
            cx0 = x0 + (float)(-L) * sx / (float)Wm;
        if (L + Wm > W)
            cx1 = x0 + (float)(W - L) * sx / (float)Wm;
        if (T < 0)
            cy0 = y0 + (float)(-T) * sy / (float)Hm;
        if (T + Hm > H)
            cy1 = y0 + (float)(H - T) * sy / (float)Hm;
        // A rectangle without width or height would divide by zero in the matrix below, so it
        // counts as empty too.
        empty = !(cx1 != cx0) || !(cy1 != cy0);
    }
    // An empty frame gets a viewport of no size, and the frame still runs to EndFrame as usual.
    if (empty)
        render->Viewport(m_savedX, m_savedY, 0, 0);
    else
        render->Viewport(m_savedX + (uint32_t)left, m_savedY + (uint32_t)top, (uint32_t)(right - left),
                         (uint32_t)(bottom - top));

    m_viewMatrix = GMatrix2D();
    if (!empty)
    {
        // Maps cx0..cx1 to -1..1 and cy0..cy1 to 1..-1; y is flipped because movie coordinates
        // grow downwards. With cx0 = 50 and cx1 = 200, m00 is 2 / 150 and m02 is about -1.667, so
        // x = 50 gives -1 and x = 200 gives 1.
        m_viewMatrix.m00 = 2.0f / (cx1 - cx0);
        m_viewMatrix.m11 = -2.0f / (cy1 - cy0);
        m_viewMatrix.m02 = -1.0f - m_viewMatrix.m00 * cx0;
        m_viewMatrix.m12 = 1.0f - m_viewMatrix.m11 * cy0;
    }
    // The matrix from SetViewTransform is read only here, so one set in the middle of a frame
    // counts from the next BeginFrame.
    m_viewMatrix.Prepend(m_userViewMatrix);

    // Blend and mask state left over from an earlier frame, for example by pushes without pops,
    // must not leak into this one. Styles and uploaded geometry are kept.
    m_blendStack.Clear();
    m_blendStack.Reserve(16);
    m_blendMode = 0;
    m_drawingGlyphs = false;
    m_renderingMask = false;
    m_usingMask = false;

    // Comes last because the clear draws with the viewport and view matrix set above.
    if (!empty)
        ClearBackground(background, x0, y0, x1, y1);
}

// Drops the texture binding as well, so that the effect does not hold on to a movie texture
// between frames.
void VeFlashRenderer::EndFrame()
{
    VeRenderManager::GetRef()->Viewport(m_savedX, m_savedY, m_savedWidth, m_savedHeight);
    if (m_effect.IsValid())
        m_effect->BindTexture(TexSlot(), VeGPUSamplingResourceViewPtr());
}

// Draws the movie rectangle as a quad in the background colour. An alpha of 0 draws nothing. This
// also leaves the shape transform as the identity, so a shape transform set before BeginFrame does
// not survive a clear.
void VeFlashRenderer::ClearBackground(uint32_t color, float x0, float y0, float x1, float y1)
{
    if ((color >> 24) == 0 || !m_effectReady)
        return;
    SetColorParameter(color);
    SetShapeTransform(GMatrix2D());
    SetTransformParameter(m_shapeMatrix);

    int16_t* corners = m_clearVertices.IsValid()
                           ? static_cast<int16_t*>(m_clearVertices->Lock(VeGPUResource::MAP_WRITE_DISCARD, false))
                           : nullptr;
    if (!corners)
    {
        Log("Error clearing background", VE_LOG_ERROR, __LINE__);
        return;
    }
    // The order must match the indices in m_clearIndices: x varies first, then y.
    const int16_t values[8] = {ToShort(x0), ToShort(y0), ToShort(x1), ToShort(y0),
                               ToShort(x0), ToShort(y1), ToShort(x1), ToShort(y1)};
    memcpy(corners, values, sizeof(values));
    m_clearVertices->Unmap();

    m_effect->BindIndexBuffer(m_clearIndices.get());
    m_effect->BindVertexBuffer(m_normalVerts, m_clearVertices.get(), 0);
    uint32_t passes = 0;
    // These two techniques are not in ms_techniqueNames, so they are begun by name. Only an alpha
    // of exactly 255 takes the opaque one.
    static const VeString opaque("ClearBackground"), translucent("ClearBackground_Alpha");
    if (!m_effect->Begin((color >> 24) == 255 ? opaque : translucent, &passes))
    {
        Log("Error clearing background", VE_LOG_ERROR, __LINE__);
        return;
    }
    VeRenderManager* render = VeRenderManager::GetRef();
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        m_effect->BeginPass(pass);
        render->DrawIndexed(VeRenderManager::TRIANGLE_LIST, 0, 4, 0, 6, 0, kIndexSize);
        m_stats.Triangles += 2;
        m_stats.Primitives += 1;
        m_effect->EndPass();
    }
    m_effect->End();
}

// ---------------------------------------------------------------------------
// Effect parameters and styles

void VeFlashRenderer::ColorToFloats(uint32_t color, float out[4])
{
    // The input is ARGB but the output order is r, g, b, a. Example: 0x80FF0040 gives about 1.0,
    // 0, 0.251 and 0.502.
    const uint32_t bytes[4] = {(color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF, color >> 24};
    for (int i = 0; i < 4; ++i)
        out[i] = bytes[i] == 0 ? 0.0f : (float)bytes[i] * kByteToFloat;
}

void VeFlashRenderer::SetColorParameter(uint32_t color)
{
    float c[4];
    ColorToFloats(color, c);
    m_color->SetFloatVector(VeVector4(c[0], c[1], c[2], c[3]));
}

void VeFlashRenderer::SetTransformParameter(const GMatrix2D& matrix)
{
    // Works on a copy, since Prepend changes its object and m_viewMatrix has to last for the whole
    // frame.
    GMatrix2D m = m_viewMatrix;
    m.Prepend(matrix);
    // Widens the 2 x 3 matrix to 4 x 4: the translation goes into the fourth column, and z and w
    // pass through unchanged.
    m_transform->SetFloatMatrix(VeMatrix4(m.m00, m.m01, 0, m.m02, m.m10, m.m11, 0, m.m12, 0, 0, 1, 0, 0, 0, 0, 1));
}

void VeFlashRenderer::BindTexture(const VeGPUSamplingResourceViewPtr& view)
{
    m_effect->BindTexture(TexSlot(), view);
}

void VeFlashRenderer::DisableStyle(Style& style)
{
    style.mode = STYLE_DISABLED;
    style.texture = nullptr;
}

// Applies the current colour transform now and stores the finished colour, so a later
// SetColorTransform does not alter this style. Bitmap fills differ: they carry the transform
// along, and ApplyStyle hands it to the effect.
void VeFlashRenderer::SetColorStyle(Style& style, uint32_t color)
{
    style.mode = STYLE_COLOR;
    const GColorTransform& t = m_colorTransform;
    const float multiply[4] = {t.AMultiply, t.RMultiply, t.GMultiply, t.BMultiply};
    const float add[4] = {t.AAdd, t.RAdd, t.GAdd, t.BAdd};
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int shift = 24 - 8 * i;
        // Channels run alpha, red, green, blue from the top byte down, and the add terms are in
        // byte units. Example: alpha 128 with multiply 0.5 and add 10 gives 74, and 200 with
        // multiply 1 and add 100 is held at 255.
        float c = (float)((color >> shift) & 0xFF) * multiply[i] + add[i];
        c = c > 255.0f ? 255.0f : c;
        // Written as c > 0 so that a NaN also becomes 0; converting a negative or NaN float to an
        // unsigned integer is undefined. The conversion after it drops the fraction.
        c = c > 0.0f ? c : 0.0f;
        out |= (uint32_t)c << shift;
    }
    style.color = out;
}

// The style stores a plain pointer and takes no reference, so the texture must stay alive while
// draws use this fill. A null fill, or a texture of another class, leaves the pointer null, and
// ApplyStyle then binds the dummy view.
void VeFlashRenderer::SetFillBitmap(const GBitmapFill* fill)
{
    m_fill.mode = STYLE_BITMAP;
    m_fill.texture = fill ? dynamic_cast<VeFlashTexture*>(fill->pTexture) : nullptr;
    if (fill)
    {
        m_fill.bitmapMatrix = fill->TextureMatrix;
        m_fill.wrapMode = fill->WrapMode;
        m_fill.sampleMode = fill->SampleMode;
    }
    // White, so the bitmap fill brings no tint of its own through cColor; its tint comes from the
    // colour transform.
    m_fill.color = 0xFFFFFFFF;
    m_fill.colorTransform = m_colorTransform;
}

void VeFlashRenderer::SetFillVertexColors(int32_t fillType, const GBitmapFill* bitmap0, const GBitmapFill* bitmap1,
                                          const GBitmapFill*)
{
    if (bitmap0 || bitmap1)
    {
        SetFillBitmap(bitmap0 ? bitmap0 : bitmap1);
        m_fill.secondTexture = bitmap1 ? dynamic_cast<VeFlashTexture*>(bitmap1->pTexture) : nullptr;
    }
    else
    {
        m_fill.colorTransform = m_colorTransform;
        m_fill.texture = nullptr;
    }
    m_fill.fillType = fillType;
    // Set after SetFillBitmap, which writes STYLE_BITMAP into the same field.
    m_fill.mode = STYLE_VERTEX_COLORS;
}

// Sends a stored style to the effect just before a draw. It needs a ready effect, because the
// parameter pointers are used without a check; the draw calls test m_effectReady first.
void VeFlashRenderer::ApplyStyle(const Style& style)
{
    SetColorParameter(style.color);
    if (style.mode == STYLE_COLOR)
    {
        BindTexture(m_dummyView);
        m_useTexture->SetBool(false);
    }
    else if (style.mode == STYLE_BITMAP)
    {
        m_useTextureFiltering->SetBool(style.sampleMode == GBitmapFill::SAMPLE_FILTERED);
        if (!style.texture)
        {
            BindTexture(m_dummyView);
            m_useTexture->SetBool(false);
            return;
        }
        BindTexture(style.texture->GetSamplingView());
        m_useTexture->SetBool(true);
        const GColorTransform& t = style.colorTransform;
        // Four multipliers and then four offsets, both as r, g, b, a. The offsets are in byte
        // units and are scaled here, so an add of 51 becomes 0.2, while the multipliers pass as
        // they are.
        const float rows[8] = {t.RMultiply, t.GMultiply, t.BMultiply, t.AMultiply,
                               t.RAdd * kByteToFloat, t.GAdd * kByteToFloat, t.BAdd * kByteToFloat,
                               t.AAdd * kByteToFloat};
        m_colorTransformParameter->SetRawValue(rows, sizeof(rows));
        m_clampTexCoords->SetBool(style.wrapMode == GBitmapFill::WRAP_CLAMP);
        const float w = (float)style.texture->GetWidth(), h = (float)style.texture->GetHeight();
        const GMatrix2D& m = style.bitmapMatrix;
        // Two rows of four that give u and v. The bitmap matrix yields texel positions, and
        // dividing by the texture size turns them into texture coordinates: an offset of 64 texels
        // in a texture 256 wide becomes 0.25.
        const float tex[8] = {m.m00 / w, m.m01 / w, 0.0f, m.m02 / w, m.m10 / h, m.m11 / h, 0.0f, m.m12 / h};
        m_texCoordTransform->SetRawValue(tex, sizeof(tex));
    }
}

// ---------------------------------------------------------------------------
// Blend modes and techniques

void VeFlashRenderer::PushBlendMode(int32_t mode)
{
    // The mode in force is saved even when the new one changes nothing, so that each push has its
    // pop. Modes up to GBLEND_LAYER do not replace the current mode, so content inside such a
    // layer goes on blending as its parent does.
    m_blendStack.PushBack(m_blendMode);
    if (mode > GBLEND_LAYER && mode != m_blendMode)
        m_blendMode = mode;
}

void VeFlashRenderer::PopBlendMode()
{
    if (m_blendStack.IsEmpty())
    {
        VeString message;
        message.Format("%s(): Blend mode stack is empty", "VeFlashRenderer::PopBlendMode");
        VeLogManager::GetRef()->Log(message, VE_LOG_WARNING, __FILE__, __LINE__);
        return;
    }
    // Takes the nearest saved mode above GBLEND_LAYER, or 0 if there is none, and only then drops
    // the top entry. Example: from mode 0, pushing a mode A above GBLEND_LAYER and then
    // GBLEND_LAYER leaves the stack as 0, A; the first pop keeps A and the second returns to 0.
    int32_t mode = 0;
    for (uint32_t i = m_blendStack.GetCount(); i-- > 0;)
        if (m_blendStack[i] > GBLEND_LAYER)
        {
            mode = m_blendStack[i];
            break;
        }
    m_blendMode = mode;
    m_blendStack.PopBack();
}

uint32_t VeFlashRenderer::SelectTechnique() const
{
    // While a mask is being drawn, its technique wins over blend mode and glyph state alike.
    if (m_renderingMask)
        return 0;
    uint32_t index;
    switch (m_blendMode)
    {
    case GBLEND_NONE:
        index = 1;
        break;
    case GBLEND_MULTIPLY:
        index = 2;
        break;
    case GBLEND_LIGHTEN:
        index = 3;
        break;
    case GBLEND_DARKEN:
        index = 4;
        break;
    case GBLEND_ADD:
        index = 5;
        break;
    case GBLEND_SUBTRACT:
        index = 6;
        break;
    default:
        // An unknown mode still draws, with normal blending, and the warning is repeated for each
        // draw that meets it.
        Log("Unsupported blend mode", VE_LOG_WARNING, __LINE__);
        index = 1;
        break;
    }
    // Each block of the name table holds the same six blend modes, so adding 6 moves from shapes
    // to glyphs and adding 12 moves to the masked half. Example: GBLEND_ADD is 5 for shapes, 11
    // for glyphs and 23 for glyphs through a mask.
    if (m_drawingGlyphs)
        index += 6;
    if (m_usingMask)
        index += 12;
    return index;
}

// The callable runs between BeginPass and EndPass, so what it counts is counted once per pass. End
// is called only after a Begin that succeeded.
template <class DrawPass>
bool VeFlashRenderer::RunTechnique(uint32_t index, DrawPass draw)
{
    uint32_t passes = 0;
    if (!m_effect->Begin(m_techniques[index], &passes))
    {
        Log("Error using flash rendering technique", VE_LOG_ERROR, __LINE__);
        return false;
    }
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        m_effect->BeginPass(pass);
        draw();
        m_stats.Primitives += 1;
        m_effect->EndPass();
    }
    m_effect->End();
    return true;
}

// ---------------------------------------------------------------------------
// Geometry

template <class Buffer, class Make>
bool VeFlashRenderer::Upload(VeCountedPtr<Buffer>& ring, uint32_t& start, uint32_t& fill, uint32_t capacity,
                             const void* data, uint32_t count, uint32_t size, uint32_t growth, const char* lockError,
                Make make)
{
    // Computed in 64 bits so that the size check below sees the true size and not a wrapped one.
    const uint64_t bytes = (uint64_t)count * size;
    if (!ring.IsValid() || ring->GetBufferSize() < bytes)
    {
        if (bytes * growth > UINT32_MAX)
        {
            Log("Geometry too large for flash renderer.", VE_LOG_ERROR, __LINE__);
            return false;
        }
        // A batch larger than the whole ring replaces the ring. Start and fill go back to 0
        // because the old positions mean nothing in the new buffer, and the capacity passed in
        // belonged to the old one, so it is worked out again.
        ring = make();
        start = fill = 0;
        if (!ring.IsValid())
            return false;
        capacity = ring->GetBufferSize() / size;
    }
    // Example with a capacity of 100 and fill at 80: 20 elements fit, so start becomes 80 and fill
    // 100. With 30 the ring wraps: the old contents are discarded, start becomes 0 and fill 30.
    const bool wrap = (uint64_t)fill + count > capacity;
    // A no-overwrite lock promises that data the GPU may still be reading is left alone; this
    // holds because writing begins at fill. The discard lock gives fresh storage instead, so
    // writing from 0 is allowed.
    uint8_t* target = static_cast<uint8_t*>(
        ring->Lock(wrap ? VeGPUResource::MAP_WRITE_DISCARD : VeGPUResource::MAP_WRITE_NO_OVERWRITE, false));
    // Start and fill are moved only after a successful lock. The false result clears the caller's
    // set flag, which keeps the draws from using older data in place of this batch.
    if (!target)
    {
        Log(lockError, VE_LOG_ERROR, __LINE__);
        return false;
    }
    if (wrap)
    {
        start = 0;
        fill = count;
    }
    else
    {
        start = fill;
        fill += count;
    }
    memcpy(target + (size_t)start * size, data, (size_t)bytes);
    ring->Unmap();
    return true;
}

// A null or empty array changes nothing, so the upload before it stays current. Otherwise the
// outcome goes into m_verticesSet, which the draws check. The last two arguments are ignored:
// vertices are always taken as 4 bytes each.
void VeFlashRenderer::SetVertices(const void* vertices, int32_t count, int32_t, int32_t)
{
    if (!vertices || count <= 0)
        return;
    const uint32_t n = (uint32_t)count;
    m_verticesSet = Upload(
        m_vertexRing, m_vertexStart, m_vertexFill, m_vertexRing.IsValid() ? m_vertexRing->GetNumVertices() : 0,
        vertices, n, kVertexSize, 1, "Failed to lock vertex buffer for flash renderer.", [n] {
            return VeGPUResourceManager::GetRef()->CreateResourceVertex(
                VeGPUResource::GPU_RESOURCE_DYNAMIC, kVertexSize, n, VeCountedPtr<VeMemoryBuffer>(),
                VeGPUResource::BIND_VERTEX_BUFFER);
        });
}

void VeFlashRenderer::SetIndices(const void* indices, int32_t count, int32_t format, int32_t)
{
    if (!indices || count <= 0)
        return;
    if (format != GINDEX_16)
    {
        // Nothing is uploaded, and the indices before are not drawn as these.
        m_indicesSet = false;
        Log("Unsupported index format for flash renderer.", VE_LOG_ERROR, __LINE__);
        return;
    }
    const uint32_t n = (uint32_t)count;
    m_indicesSet = Upload(
        m_indexRing, m_indexStart, m_indexFill, m_indexRing.IsValid() ? m_indexRing->GetIndexCount() : 0, indices,
        n, kIndexSize, 2, "Failed to lock index buffer for flash renderer.", [n] {
            // A new index ring has room for twice the batch, matching the growth of 2 passed to
            // Upload, whose limit check keeps 2 * n within 32 bits.
            return VeGPUResourceManager::GetRef()->CreateResourceIndex(
                VeGPUResource::GPU_RESOURCE_DYNAMIC, kIndexSize, 2 * n, VeCountedPtr<VeMemoryBuffer>());
        });
}

// Draws from the latest uploads with the fill style. The kit's offsets count from the start of its
// own arrays, so the ring positions of those uploads are added to them.
void VeFlashRenderer::DrawTriangles(int32_t baseVertex, int32_t minVertexIndex, int32_t vertexCount,
                                    int32_t startIndex, int32_t triangleCount)
{
    if (!m_effectReady)
        return;
    if (!m_vertexRing.IsValid() || !m_indexRing.IsValid() || !m_verticesSet || !m_indicesSet)
    {
        VeString message;
        message.Format("%s(): vertex or index data not set", "VeFlashRenderer::DrawTriangles");
        VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
        return;
    }
    if (m_suppressed)
        return;
    // Example: an upload at ring position 80 with baseVertex 4 starts at vertex 84.
    const int64_t base = (int64_t)m_vertexStart + baseVertex;
    const int64_t indexStart = (int64_t)m_indexStart + startIndex;
    const int64_t indexCount = 3 * (int64_t)triangleCount;
    // The limits are the fill marks and not the buffer sizes, so elements not yet written since
    // the last discard are refused. Negative offsets are tested on their own, because adding the
    // ring start could hide them.
    if (baseVertex < 0 || !WithinRange(base + minVertexIndex, vertexCount, m_vertexFill) || startIndex < 0 ||
        !WithinRange(indexStart, indexCount, m_indexFill) || minVertexIndex < 0)
    {
        Log("VeFlashRenderer::DrawTriangles(): vertices or indices beyond the uploaded data", VE_LOG_ERROR,
            __LINE__);
        return;
    }
    SetTransformParameter(m_shapeMatrix);
    ApplyStyle(m_fill);
    m_effect->BindIndexBuffer(m_indexRing.get());
    m_effect->BindVertexBuffer(m_normalVerts, m_vertexRing.get(), (uint32_t)base);
    VeRenderManager* render = VeRenderManager::GetRef();
    RunTechnique(SelectTechnique(), [&] {
        render->DrawIndexed(VeRenderManager::TRIANGLE_LIST, (uint32_t)base, (uint32_t)vertexCount,
                            (uint32_t)minVertexIndex, (uint32_t)indexCount, (uint32_t)indexStart, kIndexSize);
        m_stats.Triangles += (uint32_t)triangleCount;
    });
}

// Draws one connected strip with the line style. A strip of n lines needs n + 1 vertices, so 3
// lines read 4, and the range check uses that count.
void VeFlashRenderer::DrawLines(int32_t baseVertex, int32_t lineCount)
{
    if (!m_effectReady)
        return;
    if (!m_vertexRing.IsValid() || !m_verticesSet)
    {
        Log("Vertex data not specified", VE_LOG_ERROR, __LINE__);
        return;
    }
    if (m_suppressed)
        return;
    const int64_t base = (int64_t)m_vertexStart + baseVertex;
    if (baseVertex < 0 || lineCount < 0 || !WithinRange(base, (int64_t)lineCount + 1, m_vertexFill))
    {
        Log("VeFlashRenderer::DrawLines(): vertices beyond the uploaded data", VE_LOG_ERROR, __LINE__);
        return;
    }
    SetTransformParameter(m_shapeMatrix);
    ApplyStyle(m_line);
    m_effect->BindVertexBuffer(m_normalVerts, m_vertexRing.get(), (uint32_t)base);
    // The strip is drawn without indices, so the index buffer of an earlier draw is unbound.
    m_effect->BindIndexBuffer(nullptr);
    VeRenderManager* render = VeRenderManager::GetRef();
    RunTechnique(SelectTechnique(), [&] {
        render->DrawNonIndexed(VeRenderManager::LINE_STRIP, (uint32_t)lineCount + 1, (uint32_t)base);
        m_stats.Lines += (uint32_t)lineCount;
    });
}

// Expands each glyph record into two textured triangles in a buffer of its own. It uses the matrix
// and colour it is given, not the shape transform or the fill style.
void VeFlashRenderer::DrawGlyphs(const GGlyphRecord* records, int32_t, int32_t first, int32_t count,
                                 GTexture* texture, const GMatrix2D& matrix, uint32_t color)
{
    if (!m_effectReady || m_suppressed || !records || count <= 0 || first < 0)
        return;
    // One glyph takes 6 vertices of 16 bytes, which is 96 bytes. The limit keeps the 32-bit sizes
    // below from wrapping; it allows 44739242 glyphs in a batch.
    const uint64_t bytes = 96 * (uint64_t)count;
    if (bytes > UINT32_MAX)
    {
        Log("Glyph batch too large for flash renderer.", VE_LOG_ERROR, __LINE__);
        return;
    }
    // The buffer is replaced only when a batch does not fit, so it grows to the largest batch
    // seen. Each batch discards the old contents and writes from the start, which is why no ring
    // positions are kept for it.
    if (!m_glyphBuffer.IsValid() || m_glyphBuffer->GetBufferSize() < bytes)
    {
        m_glyphBuffer = VeGPUResourceManager::GetRef()->CreateResourceVertex(
            VeGPUResource::GPU_RESOURCE_DYNAMIC, kGlyphVertexSize, 6 * (uint32_t)count,
            VeCountedPtr<VeMemoryBuffer>(), VeGPUResource::BIND_VERTEX_BUFFER);
        if (!m_glyphBuffer.IsValid())
            return;
    }
    float* out = static_cast<float*>(m_glyphBuffer->Lock(VeGPUResource::MAP_WRITE_DISCARD, false));
    if (!out)
    {
        Log("Failed to lock glyph vertex buffer for flash renderer.", VE_LOG_ERROR, __LINE__);
        m_drawingGlyphs = false;
        return;
    }
    for (int32_t i = first; i < first + count; ++i)
    {
        const GGlyphRecord& g = records[i];
        // The corners (x0, y0), (x1, y0), (x0, y1) form the first triangle and (x0, y1), (x1, y0),
        // (x1, y1) the second, each with its texture coordinates. There are 24 floats per glyph,
        // the step that out takes.
        const float quad[24] = {g.x0, g.y0, g.s0, g.t0, g.x1, g.y0, g.s1, g.t0, g.x0, g.y1, g.s0, g.t1,
                                g.x0, g.y1, g.s0, g.t1, g.x1, g.y0, g.s1, g.t0, g.x1, g.y1, g.s1, g.t1};
        memcpy(out, quad, sizeof(quad));
        out += 24;
    }
    m_glyphBuffer->Unmap();

    SetColorParameter(color);
    m_useTextureFiltering->SetBool(true);
    VeFlashTexture* glyphTexture = dynamic_cast<VeFlashTexture*>(texture);
    if (glyphTexture)
    {
        BindTexture(glyphTexture->GetSamplingView());
        m_useTexture->SetBool(true);
    }
    else
    {
        BindTexture(m_dummyView);
        m_useTexture->SetBool(false);
    }
    // Makes SelectTechnique choose from the glyph block; it is cleared after the draw so that the
    // next shape does not use a glyph technique.
    m_drawingGlyphs = true;
    SetTransformParameter(matrix);
    m_effect->BindVertexBuffer(m_glyphVerts, m_glyphBuffer.get(), 0);
    m_effect->BindIndexBuffer(nullptr);
    VeRenderManager* render = VeRenderManager::GetRef();
    RunTechnique(SelectTechnique(), [&] {
        render->DrawNonIndexed(VeRenderManager::TRIANGLE_LIST, 6 * (uint32_t)count, 0);
        m_stats.Triangles += 2 * (uint32_t)count;
    });
    m_drawingGlyphs = false;
}

// ---------------------------------------------------------------------------
// Masks and statistics

void VeFlashRenderer::BeginMask(int32_t mode)
{
    if (mode != 0)
    {
        // While this flag is set, triangles, lines and glyphs are skipped; EndMask lifts it.
        m_suppressed = true;
        Log("Nested masks are not supported yet", VE_LOG_WARNING, __LINE__);
    }
    m_renderingMask = true;
    m_usingMask = false;
    VeRenderManager* render = VeRenderManager::GetRef();
    render->SetClearStencil(0);
    uint32_t x, y, w, h;
    // The viewport is read before the clear and set again after it, so the mask shapes are drawn
    // with the clipped viewport from BeginFrame whatever the clear does to it.
    render->GetViewport(x, y, w, h);
    render->Clear(false, false, true, 0);
    render->Viewport(x, y, w, h);
}

void VeFlashRenderer::EndMask()
{
    m_suppressed = false;
    m_renderingMask = false;
    m_usingMask = true;
}

void VeFlashRenderer::ClearMask()
{
    m_renderingMask = false;
    m_usingMask = false;
}

// The counts add up across frames until a call with reset. They are copied out before being
// zeroed, so one call can do both, and a null stats with reset only zeroes them.
void VeFlashRenderer::GetStatistics(GRenderStats* stats, bool reset)
{
    if (stats)
        *stats = m_stats;
    if (reset)
        m_stats = GRenderStats();
}
