// D3DX10 system fonts: a face from the platform's text layer, its glyphs
// packed into a one-channel GL atlas as they are first drawn, and DrawText
// laid out here and drawn with the font's own GLSL program, buffer and
// framebuffer. The device's bound state is never touched; the GL state the
// draw changes is put back for the pipeline afterwards.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "d3dx10_font.h"
#include "device_impl.h"
#include "velko_text/text.h"

namespace {

// Creates fonts and draws text with them. D3DX10CreateFont finds and opens a face and returns a
// VeSystemFont, which makes its GL objects on the first DrawText that gets past its checks.
// DrawText measures and breaks the lines from glyph advances, has Place pack each visible glyph,
// collects their quads, then draws them in one call. Packing writes texels only to the CPU copy of
// the atlas, so UploadAtlas must run after the last Place and before the draw. The linked program
// is kept on the device for its fonts to share; the atlas, vertex buffer and framebuffer belong to
// one font.
const INT kMostHeight = 1024;
const GLint kFirstAtlasSize = 256;
const GLint kMostAtlasSize = 8192;

// Pixel positions count down from the viewport's top, so y is turned over: in an 800 by 600
// viewport (400, 0) becomes (0, 1) and (800, 600) becomes (1, -1).
const char kVertexShader[] = R"(#version 450
layout(location = 0) in vec4 corner;  // pixel position, atlas texel
layout(location = 0) uniform vec2 viewportSize;
out vec2 texel;
void main() {
    texel = corner.zw;
    gl_Position = vec4(corner.x / viewportSize.x * 2.0 - 1.0, 1.0 - corner.y / viewportSize.y * 2.0, 0.0, 1.0);
}
)";

// texelFetch takes whole texel coordinates, not 0 to 1, so quads built before the atlas grows in
// the same DrawText still point at their glyphs.
const char kFragmentShader[] = R"(#version 450
layout(location = 1) uniform vec4 color;
layout(binding = 0) uniform sampler2D atlas;
in vec2 texel;
layout(location = 0) out vec4 result;
void main() {
    float coverage = texelFetch(atlas, ivec2(texel), 0).r;
    result = vec4(color.rgb, color.a * coverage);
}
)";

// Returns 0 on failure, which MakeObjects passes on as false. Compile status is not read
// separately: a shader that did not compile makes the link fail, and that is checked.
GLuint CompileProgram() {
    GLuint program = glCreateProgram();
    const char* sources[2] = {kVertexShader, kFragmentShader};
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    GLuint shaders[2];
    for (int i = 0; i < 2; ++i) {
        shaders[i] = glCreateShader(kinds[i]);
        glShaderSource(shaders[i], 1, &sources[i], nullptr);
        glCompileShader(shaders[i]);
        glAttachShader(program, shaders[i]);
    }
    glLinkProgram(program);
    for (GLuint shader : shaders) {
        // Once detached, a shader is freed by the delete at once instead of living as long as the
        // program.
        glDetachShader(program, shader);
        glDeleteShader(shader);
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char text[1024] = {};
        glGetProgramInfoLog(program, sizeof(text) - 1, nullptr, text);
        VeHooks::Log(3, "System font program does not link: %s", text);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// State of one byte value's glyph. It is first loaded, which is enough for measuring, and placed
// only when DrawText has to draw it.
struct GlyphSlot {
    bool loaded = false;
    bool placed = false;  // has a place in the atlas
    GLint x = 0, y = 0;   // in the atlas
    VeText::Glyph glyph;  // bitmap dropped once uploaded
};

class VeSystemFont : public ID3DX10Font {
public:
    VeSystemFont(VeD3D10DeviceImpl* device, std::unique_ptr<VeText::Face> face)
        : device_(device), face_(std::move(face)) {
        // The font holds a device reference because DrawText and the destructor both use the
        // device.
        device_->AddRef();
    }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != __uuidof(IUnknown) && riid != __uuidof(ID3DX10Font)) return E_NOINTERFACE;
        *object = static_cast<ID3DX10Font*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    INT DrawText(ID3DX10Sprite* sprite, LPCSTR text, INT count, RECT* rect, UINT format, D3DXCOLOR color) override;

private:
    ~VeSystemFont() override {
        // Bind comes before the GL deletes, and the device reference is given up last because Bind
        // needs the device. program_ is not deleted here: it is the device's, and other fonts may
        // be using it.
        device_->Bind();
        if (vao_) glDeleteVertexArrays(1, &vao_);
        if (buffer_) glDeleteBuffers(1, &buffer_);
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (atlas_) glDeleteTextures(1, &atlas_);
        device_->Release();
    }

    // Renders on first use and keeps the outcome. loaded is set whatever Render reports, so a
    // character is tried once. The unsigned char index keeps bytes above 127 inside the 256 slots.
    GlyphSlot& Glyph(unsigned char c) {
        GlyphSlot& slot = glyphs_[c];
        if (!slot.loaded) {
            slot.loaded = true;
            face_->Render(c, &slot.glyph);
        }
        return slot;
    }
    int Advance(unsigned char c) { return Glyph(c).glyph.advance; }
    bool MakeObjects();
    bool Place(GlyphSlot& slot);
    bool GrowAtlas(GLint width, GLint height);
    void UploadAtlas();

    // Starts at one: the reference that D3DX10CreateFont hands to its caller.
    ULONG refs_ = 1;
    VeD3D10DeviceImpl* device_;
    std::unique_ptr<VeText::Face> face_;
    GlyphSlot glyphs_[256];
    GLuint program_ = 0, vao_ = 0, buffer_ = 0, framebuffer_ = 0, atlas_ = 0;
    unsigned attachedView_ = 0;  // serial of the target view framebuffer_ holds (0: none yet)
    // Bytes allocated in buffer_, not the bytes the last draw used.
    GLsizeiptr bufferSize_ = 0;
    GLint atlasWidth_ = 0, atlasHeight_ = 0;
    // Next free cell in the current row, and the height of the tallest cell in that row, which is
    // how far down the next row starts.
    GLint packX_ = 0, packY_ = 0, rowHeight_ = 0;
    std::vector<uint8_t> atlasPixels_;
    GLint dirtyTop_ = 0, dirtyBottom_ = 0;  // rows to upload
    std::vector<float> vertices_;
};

// Runs on each draw but does its work once, with program_ as the mark that it is done. The vertex
// array gets its format here and its buffer in DrawText, once the size needed is known.
bool VeSystemFont::MakeObjects() {
    if (program_) return true;
    if (!device_->fontProgram) device_->fontProgram = CompileProgram();
    program_ = device_->fontProgram;
    if (!program_) return false;
    glCreateVertexArrays(1, &vao_);
    glEnableVertexArrayAttrib(vao_, 0);
    glVertexArrayAttribFormat(vao_, 0, 4, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao_, 0, 0);
    glCreateFramebuffers(1, &framebuffer_);
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    glNamedFramebufferDrawBuffers(framebuffer_, 1, &drawBuffer);
    return GrowAtlas(kFirstAtlasSize, kFirstAtlasSize);
}

// A new atlas of the size holding what the old one held. The atlas's texels
// live on the CPU too, so that the glyphs a call adds go up in one upload.
bool VeSystemFont::GrowAtlas(GLint width, GLint height) {
    std::vector<uint8_t> pixels((size_t)width * height, 0);
    // Rows are copied one at a time because a new width changes where each row starts. Glyphs keep
    // their x and y, so placed slots stay valid. On the first call the old height is 0 and nothing
    // is copied.
    for (GLint y = 0; y < atlasHeight_; ++y)
        std::memcpy(&pixels[(size_t)y * width], &atlasPixels_[(size_t)y * atlasWidth_], (size_t)atlasWidth_);
    atlasPixels_.swap(pixels);
    // Texture storage made with glTextureStorage2D cannot be resized, so growth needs a new
    // texture. It starts without the old texels, which is why all rows are marked dirty below.
    if (atlas_) glDeleteTextures(1, &atlas_);
    glCreateTextures(GL_TEXTURE_2D, 1, &atlas_);
    glTextureStorage2D(atlas_, 1, GL_R8, width, height);
    atlasWidth_ = width;
    atlasHeight_ = height;
    dirtyTop_ = 0;
    dirtyBottom_ = height;
    return true;
}

// Sends the rows that glyphs were added to since the last upload.
void VeSystemFont::UploadAtlas() {
    if (dirtyBottom_ <= dirtyTop_) return;
    // Widths start at 256 and only double, so each row is a multiple of 4 bytes and fits GL's
    // default unpack alignment without padding.
    glTextureSubImage2D(atlas_, 0, 0, dirtyTop_, atlasWidth_, dirtyBottom_ - dirtyTop_, GL_RED, GL_UNSIGNED_BYTE,
                        &atlasPixels_[(size_t)dirtyTop_ * atlasWidth_]);
    // An empty range, with top at the height and bottom at 0, lets the min and max in Place take
    // the next glyph's rows as they are.
    dirtyTop_ = atlasHeight_;
    dirtyBottom_ = 0;
}

// Packs the glyph in rows, one texel apart; the atlas doubles in height (then
// width) when full. A glyph that cannot fit at the largest size is not drawn.
bool VeSystemFont::Place(GlyphSlot& slot) {
    if (slot.placed) return true;
    const VeText::Glyph& g = slot.glyph;
    // Glyphs without pixels, such as a usual space, take no atlas room; DrawText still moves on by
    // their advance.
    if (g.width <= 0 || g.height <= 0) return false;
    // The extra column and row are the gap to the next glyph. A 20 by 24 glyph takes a 21 by 25
    // cell, so twelve fit across 256 texels (252) and the thirteenth starts a row 25 lower.
    const GLint w = g.width + 1, h = g.height + 1;
    if (w > kMostAtlasSize || h > kMostAtlasSize) return false;
    for (;;) {
        if (packX_ + w > atlasWidth_) {
            packX_ = 0;
            packY_ += rowHeight_;
            rowHeight_ = 0;
        }
        if (packX_ + w <= atlasWidth_ && packY_ + h <= atlasHeight_) break;
        if (atlasHeight_ < kMostAtlasSize)
            GrowAtlas(atlasWidth_, atlasHeight_ * 2);
        else if (atlasWidth_ < kMostAtlasSize)
            GrowAtlas(atlasWidth_ * 2, atlasHeight_);
        else
            return false;
    }
    slot.x = packX_;
    slot.y = packY_;
    packX_ += w;
    rowHeight_ = std::max(rowHeight_, h);
    for (int y = 0; y < g.height; ++y)
        std::memcpy(&atlasPixels_[(size_t)(slot.y + y) * atlasWidth_ + slot.x], &g.coverage[(size_t)y * g.width],
                    (size_t)g.width);
    dirtyTop_ = std::min(dirtyTop_, slot.y);
    dirtyBottom_ = std::max(dirtyBottom_, slot.y + g.height);
    slot.placed = true;
    // Swapping with an empty vector frees the bitmap's memory, which clear() need not do. The
    // texels are now in atlasPixels_; the size, offsets and advance stay in the slot for later
    // draws.
    std::vector<uint8_t>().swap(slot.glyph.coverage);
    return true;
}

// One laid-out line. end is exclusive, and a space dropped at a word break lies outside the range
// and is not in width.
struct Line {
    size_t begin, end;  // bytes of the text
    int64_t width;
};

INT VeSystemFont::DrawText(ID3DX10Sprite* sprite, LPCSTR text, INT count, RECT* rect, UINT format,
                           D3DXCOLOR color) {
    // A count of -1 means the text ends at its null. Lower counts are also measured this way for
    // the log and then refused below.
    const size_t length = !text ? 0 : count < 0 ? std::strlen(text) : (size_t)count;
    // Recorded before the arguments are checked, so refused calls show up too; a null rect is
    // logged as zeros.
    if (VeHooks::g_callLogging) {
        VeHooks::RecordCall("ID3DX10Font::DrawText", "%ld, %ld, %ld, %ld, 0x%X, %g, %g, %g, %g, \"%s\"",
                            rect ? (long)rect->left : 0L, rect ? (long)rect->top : 0L,
                            rect ? (long)rect->right : 0L, rect ? (long)rect->bottom : 0L, format, (double)color.r,
                            (double)color.g, (double)color.b, (double)color.a,
                            std::string(text ? text : "", length).c_str());
    }
    // A forced failure draws nothing; a forced success lets the call run.
    HRESULT forced;
    if (VeHooks::g_forcedPending && VeHooks::TakeForcedResult("ID3DX10Font::DrawText", &forced, nullptr) &&
        FAILED(forced))
        return 0;
    if (sprite || !rect || (!text && count != 0) || count < -1) return 0;
    VePipelineState& state = device_->state;
    auto* target = static_cast<VeRenderTargetView*>(state.renderTargets[0]);
    if (!target) return 0;

    // Layout: lines at line feeds, carriage returns and carriage return plus
    // line feed; with word breaks also before a word that would pass the
    // right edge (the space there is dropped). A word wider than the
    // rectangle stays whole.
    // Rectangles may hold any 32-bit corners: positions are 64-bit here.
    const int64_t boxWidth = (int64_t)rect->right - rect->left;
    const bool wrap = (format & DT_WORDBREAK) != 0;
    std::vector<Line> lines;
    size_t start = 0;
    // Running i up to length closes the last paragraph without reading text[length]. Empty text
    // therefore gives one empty line, and "a\n" gives two lines.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] != '\n' && text[i] != '\r') continue;
        // One paragraph: text[start, i).
        size_t lineBegin = start;
        int64_t lineWidth = 0;
        size_t at = start;
        while (at < i) {
            size_t wordEnd = at;
            while (wordEnd < i && text[wordEnd] != ' ') ++wordEnd;
            int64_t wordWidth = 0;
            for (size_t k = at; k < wordEnd; ++k) wordWidth += Advance((unsigned char)text[k]);
            // The space before a word is counted with that word, so it can be left out if the line
            // breaks there. The first word of a line has none.
            const int64_t space = at > lineBegin ? Advance(' ') : 0;
            // With letters 10 wide, a space 5 and a box of 30, "ab cd" reaches 20 after "ab"; 20 +
            // 5 + 20 = 45 is too wide, so the line ends as [0, 2) with width 20 and "cd" starts
            // the next at 3. Requiring at > lineBegin keeps an overlong first word from producing
            // an empty line.
            if (wrap && at > lineBegin && lineWidth + space + wordWidth > boxWidth) {
                lines.push_back({lineBegin, at - 1, lineWidth});
                lineBegin = at;
                lineWidth = wordWidth;
            } else {
                lineWidth += space + wordWidth;
            }
            at = wordEnd < i ? wordEnd + 1 : wordEnd;
            if (wordEnd < i && at == i) lineWidth += Advance(' ');  // a trailing space
        }
        lines.push_back({lineBegin, i, lineWidth});
        if (i < length && text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    const int lineHeight = face_->LineHeight();
    const int64_t laidOut = (int64_t)lines.size() * lineHeight;
    // The sum is made in 64 bits and capped, because many lines times the line height can pass
    // what INT holds.
    const INT height = laidOut > INT32_MAX ? INT32_MAX : (INT)laidOut;

    device_->Bind();
    if (!MakeObjects()) return 0;
    const D3D10_VIEWPORT viewport = state.numViewports ? state.viewports[0] : D3D10_VIEWPORT{0, 0, 0, 0, 0, 1};
    vertices_.clear();
    for (size_t l = 0; l < lines.size(); ++l) {
        const Line& line = lines[l];
        int64_t x = rect->left;
        // A 60 wide line in a 100 wide box moves right by 20. A line wider than the box gets a
        // negative shift and sticks out on both sides, where the scissor cuts it.
        if (format & DT_CENTER) x += (boxWidth - line.width) / 2;
        const int64_t baseline = (int64_t)rect->top + (int64_t)l * lineHeight + face_->Ascender();
        for (size_t k = line.begin; k < line.end; ++k) {
            GlyphSlot& slot = Glyph((unsigned char)text[k]);
            const VeText::Glyph& g = slot.glyph;
            // Place may replace the atlas texture while this loop runs, so nothing is uploaded or
            // bound until all quads are built.
            if (Place(slot)) {
                const float x0 = (float)(x + g.left), y0 = (float)(baseline - g.top);
                const float x1 = x0 + (float)g.width, y1 = y0 + (float)g.height;
                const float u0 = (float)slot.x, v0 = (float)slot.y;
                const float u1 = u0 + (float)g.width, v1 = v0 + (float)g.height;
                const float quad[6][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1},
                                          {x1, y0, u1, v0}, {x1, y1, u1, v1}, {x0, y1, u0, v1}};
                // Two triangles of three corners with four floats each: 24 floats, or 96 bytes,
                // per glyph.
                vertices_.insert(vertices_.end(), &quad[0][0], &quad[0][0] + 24);
            }
            x += g.advance;
        }
    }
    // Clipped to the rectangle and the viewport, in framebuffer pixels.
    const LONG clipLeft = std::max<LONG>(rect->left, 0), clipTop = std::max<LONG>(rect->top, 0);
    const LONG clipRight = std::min<LONG>(rect->right, (LONG)viewport.Width);
    const LONG clipBottom = std::min<LONG>(rect->bottom, (LONG)viewport.Height);
    // The text height is returned even when nothing can show. Glyphs placed by such a call stay in
    // the dirty range and go up with a later draw.
    if (vertices_.empty() || clipRight <= clipLeft || clipBottom <= clipTop || viewport.Width <= 0 ||
        viewport.Height <= 0)
        return height;

    const GLsizeiptr bytes = (GLsizeiptr)(vertices_.size() * sizeof(float));
    // Buffer storage is immutable, so a larger text needs a new buffer, which must also be
    // attached to the vertex array again. The 4096 byte minimum holds 42 glyphs (4032 bytes); a
    // 43rd needs 4128.
    if (bytes > bufferSize_) {
        if (buffer_) glDeleteBuffers(1, &buffer_);
        glCreateBuffers(1, &buffer_);
        bufferSize_ = std::max<GLsizeiptr>(bytes, 4096);
        glNamedBufferStorage(buffer_, bufferSize_, nullptr, GL_DYNAMIC_STORAGE_BIT);
        glVertexArrayVertexBuffer(vao_, 0, buffer_, 0, 4 * sizeof(float));
    }
    glNamedBufferSubData(buffer_, 0, bytes, vertices_.data());
    UploadAtlas();

    // Serials are never reused, so a new view over a recycled GL name is
    // attached afresh.
    if (target->Serial() != attachedView_) {
        VeAttachImage(framebuffer_, GL_COLOR_ATTACHMENT0, target->image);
        attachedView_ = target->Serial();
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glViewportIndexedf(0, viewport.TopLeftX, viewport.TopLeftY, viewport.Width, viewport.Height);
    glEnable(GL_SCISSOR_TEST);
    // Rectangle and quads are relative to the viewport but the scissor is in framebuffer pixels,
    // hence the added viewport corner.
    glScissorIndexed(0, (GLint)viewport.TopLeftX + clipLeft, (GLint)viewport.TopLeftY + clipTop,
                     clipRight - clipLeft, clipBottom - clipTop);
    glDisable(GL_RASTERIZER_DISCARD);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glDisable(GL_SAMPLE_MASK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnablei(GL_BLEND, 0);
    glBlendEquationi(0, GL_FUNC_ADD);
    // Color alpha times coverage weighs the text against the target: alpha 0.5 on a half-covered
    // texel gives 0.25 text and 0.75 of what was there.
    glBlendFunci(0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    glProgramUniform2f(program_, 0, viewport.Width, viewport.Height);
    glProgramUniform4f(program_, 1, color.r, color.g, color.b, color.a);
    glBindTextureUnit(0, atlas_);
    glBindSampler(0, 0);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(vertices_.size() / 4));
    // A current program takes precedence over a bound program pipeline, so it is cleared before
    // the device's state is restored.
    glUseProgram(0);
    device_->RestoreCachedGL();
    return height;
}

}  // namespace

HRESULT D3DX10CreateFont(ID3D10Device* pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels, BOOL Italic,
                         UINT CharSet, UINT OutputPrecision, UINT Quality, UINT PitchAndFamily, LPCSTR pFaceName,
                         ID3DX10Font** ppFont) {
    (void)Width, (void)MipLevels, (void)CharSet, (void)OutputPrecision, (void)Quality, (void)PitchAndFamily;
    // Cleared before anything can fail, so callers that get an error find null, not a stale
    // pointer.
    if (ppFont) *ppFont = nullptr;
    const bool bold = Weight >= FW_BOLD;
    const bool italic = Italic != FALSE;
    VeText::FaceMatch match;
    // Looked up before the arguments are checked because the call log prints the family and style
    // that matched. A null name skips the lookup.
    const bool found = pFaceName && VeText::FindFace(pFaceName, bold, italic, &match);
    VE_CALL("D3DX10CreateFont", "%d, %u, %d, \"%s\" -> \"%s\", %s", Height, Weight, (int)italic,
            pFaceName ? pFaceName : "", match.family.c_str(), match.style.c_str());
    VE_FORCED("D3DX10CreateFont");
    if (!pDevice || !pFaceName || !ppFont || Height <= 0 || Height > kMostHeight) return E_INVALIDARG;
    if (!found) return E_FAIL;
    std::unique_ptr<VeText::Face> face = VeText::Face::Open(match, bold, italic, (unsigned)Height);
    if (!face) return E_FAIL;
    *ppFont = new VeSystemFont(static_cast<VeD3D10DeviceImpl*>(pDevice), std::move(face));
    return S_OK;
}
