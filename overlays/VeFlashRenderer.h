#pragma once
// The movie-player kit's renderer: the kit describes a movie frame as
// transforms, blend modes, fill and line styles, vertex and index arrays and
// glyph batches, and the renderer draws them with the effect
// "Global/gUI.vefx" on the engine's GPU resources. Geometry goes through two
// ring buffers appended with no-overwrite locks and discarded only when
// full. Each movie owns one renderer.

#include <cstdint>

#include "EffectManager/VeEffect.h"
#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResourceView.h"
#include "graphics/VeGPUTexture.h"
#include "gfx_types.h"

class VeEffectParameter;
class VeEffectTechnique;
class VeFlashTexture;
class VeMatrix4;
class VeVertexStreamDecl;

typedef VeCountedPtr<VeEffect> VeEffectPtr;

class VeFlashRenderer : public GRenderer
{
public:
    enum
    {
        TECHNIQUE_COUNT = 25
    };
    // The shape and glyph techniques by index: 0 writes the mask, then by
    // blend mode (normal, multiply, lighten, darken, add, subtract) shapes
    // 1-6, glyphs 7-12, shapes through the mask 13-18, glyphs through it 19-24.
    static const char* const ms_techniqueNames[TECHNIQUE_COUNT];

    enum StyleMode
    {
        STYLE_DISABLED = 0,
        STYLE_COLOR = 1,
        STYLE_BITMAP = 2,
        STYLE_VERTEX_COLORS = 3
    };
    struct Style
    {
        int32_t mode = STYLE_DISABLED;
        uint32_t color = 0;
        GColorTransform colorTransform;
        VeFlashTexture* texture = nullptr;
        GMatrix2D bitmapMatrix;
        int32_t wrapMode = 0;
        int32_t sampleMode = 0;
        int32_t fillType = 0;
        VeFlashTexture* secondTexture = nullptr;
    };

    // Loads the effect and makes the constant resources; problems are
    // logged (CRITICAL for the effect) and the renderer is made even so.
    VeFlashRenderer();
    ~VeFlashRenderer() override;

    bool GetCapabilities(GRendererCaps* caps) override;
    GTexture* CreateTexture() override;
    void BeginFrame(uint32_t background, const GViewport& viewport, float x0, float x1, float y0,
                    float y1) override;
    void EndFrame() override;
    void SetShapeTransform(const GMatrix2D& matrix) override { m_shapeMatrix = matrix; }
    void SetViewTransform(const GMatrix2D& matrix) override { m_userViewMatrix = matrix; }
    void SetColorTransform(const GColorTransform& transform) override { m_colorTransform = transform; }
    void PushBlendMode(int32_t mode) override;
    void PopBlendMode() override;
    void SetVertices(const void* vertices, int32_t count, int32_t format, int32_t reserved) override;
    void SetIndices(const void* indices, int32_t count, int32_t format, int32_t reserved) override;
    void ReleaseCache(const void*) override {}
    void DrawTriangles(int32_t baseVertex, int32_t minVertexIndex, int32_t vertexCount, int32_t startIndex,
                       int32_t triangleCount) override;
    void DrawLines(int32_t baseVertex, int32_t lineCount) override;
    void DisableLineStyle() override { DisableStyle(m_line); }
    void SetLineColor(uint32_t color) override { SetColorStyle(m_line, color); }
    void DisableFillStyle() override { DisableStyle(m_fill); }
    void SetFillColor(uint32_t color) override { SetColorStyle(m_fill, color); }
    void SetFillBitmap(const GBitmapFill* fill) override;
    void SetFillVertexColors(int32_t fillType, const GBitmapFill* bitmap0, const GBitmapFill* bitmap1,
                             const GBitmapFill* bitmap2) override;
    void DrawGlyphs(const GGlyphRecord* records, int32_t recordCount, int32_t first, int32_t count,
                    GTexture* texture, const GMatrix2D& matrix, uint32_t color) override;
    void BeginMask(int32_t mode) override;
    void EndMask() override;
    void ClearMask() override;
    void GetStatistics(GRenderStats* stats, bool reset) override;

    // State, for tests and diagnostics.
    bool IsEffectReady() const { return m_effectReady; }
    int32_t GetBlendMode() const { return m_blendMode; }
    const Style& GetFillStyle() const { return m_fill; }
    const Style& GetLineStyle() const { return m_line; }
    const GMatrix2D& GetViewMatrix() const { return m_viewMatrix; }
    bool IsDrawingSuppressed() const { return m_suppressed; }
    const VeEffectPtr& GetEffect() const { return m_effect; }
    const VeCountedPtr<VeGPUVertexBuffer>& GetVertexRing() const { return m_vertexRing; }
    uint32_t GetVertexRingStart() const { return m_vertexStart; }
    // The technique index the next draw would use (logs as a draw does).
    uint32_t SelectTechnique() const;

    // cColor of an ARGB colour: (r, g, b, a), each byte / 255.
    static void ColorToFloats(uint32_t color, float out[4]);

private:
    VeFlashRenderer(const VeFlashRenderer&) = delete;
    VeFlashRenderer& operator=(const VeFlashRenderer&) = delete;

    bool SetUpEffect();
    void MakeConstantResources();
    void ClearBackground(uint32_t color, float x0, float y0, float x1, float y1);
    void SetTransformParameter(const GMatrix2D& matrix);
    void SetColorParameter(uint32_t color);
    void ApplyStyle(const Style& style);
    void BindTexture(const VeGPUSamplingResourceViewPtr& view);
    void DisableStyle(Style& style);
    void SetColorStyle(Style& style, uint32_t color);
    // Copies count elements of size bytes into a ring (a new one holds
    // growth x count elements); false (logged) when nothing was uploaded.
    template <class Buffer, class Make>
    bool Upload(VeCountedPtr<Buffer>& ring, uint32_t& start, uint32_t& fill, uint32_t capacity, const void* data,
                uint32_t count, uint32_t size, uint32_t growth, const char* lockError, Make make);
    // Runs every pass of a technique; draw issues one draw per pass.
    template <class DrawPass>
    bool RunTechnique(uint32_t index, DrawPass draw);

    // Effect and its cached parameters, streams and techniques.
    VeEffectPtr m_effect;
    bool m_effectReady;
    VeEffectParameter* m_useTexture;
    VeEffectParameter* m_useTextureFiltering;
    VeEffectParameter* m_clampTexCoords;
    VeEffectParameter* m_color;
    VeEffectParameter* m_transform;
    VeEffectParameter* m_colorTransformParameter;
    VeEffectParameter* m_texCoordTransform;
    VeVertexStreamDecl* m_normalVerts;
    VeVertexStreamDecl* m_glyphVerts;
    VeEffectTechnique* m_techniques[TECHNIQUE_COUNT];

    // Flags.
    bool m_drawingGlyphs;
    bool m_renderingMask;
    bool m_usingMask;
    bool m_suppressed;

    // Blending.
    int32_t m_blendMode;
    VeArray<int32_t> m_blendStack;

    // Transforms.
    GMatrix2D m_viewMatrix;
    GMatrix2D m_shapeMatrix;
    GMatrix2D m_userViewMatrix;
    GColorTransform m_colorTransform;

    // The render manager's viewport at BeginFrame.
    uint32_t m_savedX, m_savedY, m_savedWidth, m_savedHeight;

    GRenderStats m_stats;

    // Geometry: rings of 4-byte vertices and 16-bit indices, and the glyph
    // buffer of x, y, u, v floats. A ring whose last upload failed holds no
    // data to draw.
    VeCountedPtr<VeGPUVertexBuffer> m_vertexRing;
    uint32_t m_vertexStart, m_vertexFill;
    bool m_verticesSet;
    VeCountedPtr<VeGPUIndexBuffer> m_indexRing;
    uint32_t m_indexStart, m_indexFill;
    bool m_indicesSet;
    VeCountedPtr<VeGPUVertexBuffer> m_glyphBuffer;

    // Constant resources.
    VeGPUTexture2DArrayPtr m_dummyTexture;
    VeGPUSamplingResourceViewPtr m_dummyView;
    VeCountedPtr<VeGPUVertexBuffer> m_clearVertices;
    VeCountedPtr<VeGPUIndexBuffer> m_clearIndices;

    Style m_fill;
    Style m_line;
};
