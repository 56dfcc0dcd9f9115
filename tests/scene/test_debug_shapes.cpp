// The debug box and sphere and the bounding-volume visualizer on the layer's
// windowless device: their geometry and transforms, what they draw (pixels
// and the call log), their failures, the class-wide resources' lifecycle and
// effect reloads.

#include <sys/time.h>

#include <cmath>
#include <functional>
#include <memory>

#include "scene/VeBoundingVolumeVisualizer.h"
#include "scene/VeBox.h"
#include "scene/VeDebugShape.h"
#include "scene/VeSphere.h"
#include "tests/scene/object_test_support.h"
#include "tests/scene/scene_draw_support.h"

namespace
{

using velko_test::IndexedDraw;
using velko_test::Pixels;

// D3D10_PRIMITIVE_TOPOLOGY values.
const int kLineList = 2;
const int kTriangleList = 4;

class DebugShapes : public velko_test::SceneDrawTest
{
protected:
    // Pixels that differ from the clear colour.
    static int Covered(const Pixels& pixels)
    {
        // Counts over the whole 64 x 64 target, so the result lies between 0 and 4096.
        int n = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                n += !pixels.Is(x, y, kClear);
        return n;
    }
    static bool HasColour(const Pixels& pixels, int r, int g, int b)
    {
        // The alpha of 255 is part of the comparison, so a pixel of the right colour that is not
        // opaque does not match.
        const uint8_t colour[4] = {(uint8_t)r, (uint8_t)g, (uint8_t)b, 255};
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (pixels.Is(x, y, colour))
                    return true;
        return false;
    }
    // The effect file, rewritten with a later modification time.
    void RewriteSimpleEffect(const std::string& from, const std::string& to)
    {
        std::string text = velko_test::ReadBytes(dir / "Global/gSimple.vefx");
        const size_t at = text.find(from);
        // If the shader text no longer contains the wanted line, the test must fail here and not
        // go on with an unchanged effect. The assertion leaves only this helper, not the calling
        // test.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), to);
        velko_test::WriteBytes(dir / "Global/gSimple.vefx", text);
        // Ten seconds ahead, because the file was first written moments ago and a time in the same
        // second might not count as newer.
        struct timeval later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
        ASSERT_EQ(utimes((dir / "Global/gSimple.vefx").c_str(), later), 0);
    }
};

void ExpectTranslationAndDiagonal(const VeMatrix4& m, const VeVector4& diagonal, const VePoint3& translation)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            // Elements that are neither on the diagonal nor in the last column must be 0, so any
            // rotation or shear fails. The translation is expected in column 3, as for column
            // vectors.
            float want = 0;
            if (r == c)
                want = (&diagonal.x)[r];
            else if (c == 3)
                want = (&translation.x)[r];
            EXPECT_FLOAT_EQ(m.Get(r, c), want) << "element [" << r << "][" << c << "]";
        }
}

TEST(DebugShapeGeometry, SphereVerticesFollowTheFormulaAndBothIndexListsTheirOrder)
{
    // Eight floats per vertex: position, normal, then u and v.
    float vertices[VeSphere::kVertexCount * 8];
    VeSphere::GenerateVertices(vertices);
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < VeSphere::kRings; ++i)
        for (uint32_t j = 0; j < VeSphere::kColumns; ++j)
        {
            const float* v = vertices + 8 * (13 * i + j);
            // Theta runs from pole to pole in 8 steps and phi once round in 12, which takes 13
            // columns because the last repeats the first. Vertex (i, j) is therefore number 13 * i
            // + j.
            const double theta = pi * i / 8, phi = 2 * pi * j / 12;
            const double n[3] = {sin(phi) * sin(theta), cos(theta), cos(phi) * sin(theta)};
            for (int k = 0; k < 3; ++k)
            {
                // The radius is 0.5 while the normal has length 1, so the position is half the
                // normal.
                EXPECT_NEAR(v[k], 0.5 * n[k], 1e-6) << i << ", " << j;
                EXPECT_NEAR(v[3 + k], n[k], 1e-6) << i << ", " << j;
            }
            EXPECT_NEAR(v[6], j / 12.0, 1e-6);
            EXPECT_FLOAT_EQ(v[7], i * 0.125f);
        }
    // The poles, and column 12 repeating column 0 with u = 1.
    EXPECT_NEAR(vertices[1], 0.5f, 1e-7);
    // Vertex 104 is 13 * 8, the first one of the last ring, at the lower pole.
    EXPECT_NEAR(vertices[8 * 104 + 1], -0.5f, 1e-7);
    for (uint32_t i = 0; i < VeSphere::kRings; ++i)
    {
        // Position and normal are compared with a tolerance, as sin(2 * pi) does not come out as
        // exactly 0. Only u differs: 1 in place of 0, so the texture runs on across the seam and
        // not backwards over the whole width.
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(vertices[8 * (13 * i + 12) + k], vertices[8 * 13 * i + k], 1e-6);
        EXPECT_EQ(vertices[8 * (13 * i + 12) + 6], 1.0f);
    }

    // 8 bands of 12 quads with 6 indices make 576 for the triangles. The lines are 7 inner rings
    // and 8 meridian steps, each of 12 segments with 2 indices: 168 + 192 = 360.
    uint16_t triangles[VeSphere::kTriangleIndexCount], lines[VeSphere::kLineIndexCount];
    VeSphere::GenerateTriangleIndices(triangles);
    VeSphere::GenerateLineIndices(lines);
    const VeDebugShapeGeometry& box = VeBox::GetGeometry();
    // Four vertices for each of the 6 faces, so that faces can have their own normals and texture
    // coordinates. Two triangles per face give 36 indices and the 12 edges give 24.
    ASSERT_EQ(box.vertexCount, 24u);
    ASSERT_EQ(box.triangleIndexCount, 36u);
    ASSERT_EQ(box.lineIndexCount, 24u);
    struct Case
    {
        const char* list;
        const uint16_t* indices;
        uint32_t count;
        // Their lengths set how many indices are compared at each end: six for the two triangles
        // of a quad, two for one line.
        std::vector<uint16_t> first, last;
    } cases[] = {
        {"sphere triangles", triangles, 576, {0, 13, 14, 0, 14, 1}, {102, 115, 116, 102, 116, 103}},
        // Ring 1 first, the last meridian last.
        {"sphere lines", lines, 360, {13, 14}, {102, 115}},
        {"box triangles", box.triangles, 36, {0, 2, 1, 0, 3, 2}, {20, 23, 22, 20, 22, 21}},
        {"box lines", box.lines, 24, {0, 1}, {3, 7}},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint16_t> first(c.indices, c.indices + c.first.size());
        const std::vector<uint16_t> last(c.indices + c.count - c.last.size(), c.indices + c.count);
        EXPECT_EQ(first, c.first) << c.list;
        EXPECT_EQ(last, c.last) << c.list;
    }
    // The last inner ring ends where the meridians begin.
    EXPECT_EQ(std::vector<uint16_t>(lines + 166, lines + 170), (std::vector<uint16_t>{102, 103, 0, 13}));
    // Box vertex 14: the +z face's far corner.
    EXPECT_EQ(std::vector<float>(box.vertices + 8 * 14, box.vertices + 8 * 15),
              (std::vector<float>{0.5f, 0.5f, 0.5f, 0, 0, 1, 1, 1}));

    // Black at the corner, 8 x 8 squares.
    EXPECT_EQ(VeDebugShapeClass::CheckerboardTexel(0, 0), 0xFF000000u);
    // The colour follows the parity of x / 8 + y / 8: (8, 0) and (7, 8) give 1 and are white, (8,
    // 8) gives 2 and is black again.
    EXPECT_EQ(VeDebugShapeClass::CheckerboardTexel(8, 0), 0xFFFFFFFFu);
    EXPECT_EQ(VeDebugShapeClass::CheckerboardTexel(7, 8), 0xFFFFFFFFu);
    EXPECT_EQ(VeDebugShapeClass::CheckerboardTexel(8, 8), 0xFF000000u);
}

TEST_F(DebugShapes, TransformsFromBoundingVolumes)
{
    VeBox box;
    // The unit cube is scaled by the extents 2, 4, 6 and moved to their middle, 1, 2, 3.
    box.SetBoundingBoxTransform(VePoint3(0, 0, 0), VePoint3(2, 4, 6));
    ExpectTranslationAndDiagonal(box.GetModelToWorldTransform(), VeVector4(2, 4, 6, 1), VePoint3(1, 2, 3));
    // A given transform is applied after the box's own.
    VeMatrix4 move;
    move.MakeTranslation(10, 0, 0);
    // The order shows in the x translation: 1 + 10 = 11. Applied before the scale by 2, the move
    // would have given 21.
    box.SetBoundingBoxTransform(move, VePoint3(0, 0, 0), VePoint3(2, 4, 6));
    ExpectTranslationAndDiagonal(box.GetModelToWorldTransform(), VeVector4(2, 4, 6, 1), VePoint3(11, 2, 3));

    VeSphere sphere;
    // The mesh has radius 0.5, so radius 3 needs a scale of 6.
    sphere.SetBoundingSphereTransform(VePoint3(1, 1, 1), 3);
    ExpectTranslationAndDiagonal(sphere.GetModelToWorldTransform(), VeVector4(6, 6, 6, 1), VePoint3(1, 1, 1));
}

TEST_F(DebugShapes, ShadedAndWireframeShapesInPixels)
{
    LogCapture log;
    VeBox box;
    ClearTarget();
    ASSERT_TRUE(box.Draw());
    Pixels shaded = Read();
    EXPECT_FALSE(shaded.Is(32, 32, kClear));
    // The front face shows both kinds of checkerboard texels.
    int dark = 0, light = 0;
    // A window of 12 x 12 pixels round the centre, which lies on the front face. The limits 16 and
    // 200 leave room for shading and filtering but keep black and white squares apart.
    for (int y = 26; y < 38; ++y)
        for (int x = 26; x < 38; ++x)
        {
            const uint8_t* p = shaded.At(x, y);
            dark += p[0] < 16 && p[1] < 16 && p[2] < 16;
            light += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    EXPECT_GT(dark, 0);
    EXPECT_GT(light, 0);

    box.EnableWireFrame(true);
    box.SetColor(VeVector3(1, 1, 0));
    ClearTarget();
    ASSERT_TRUE(box.Draw());
    Pixels wire = Read();
    // Only edges are drawn now, so the middle of the face shows the clear colour that the shaded
    // box covered.
    EXPECT_TRUE(wire.Is(32, 32, kClear));
    EXPECT_GT(Covered(wire), 20);
    EXPECT_TRUE(HasColour(wire, 255, 255, 0));

    VeSphere sphere;
    ClearTarget();
    ASSERT_TRUE(sphere.Draw());
    EXPECT_FALSE(Read().Is(32, 32, kClear));
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
    EXPECT_FALSE(log.Has("", VE_LOG_WARNING));
}

TEST_F(DebugShapes, VisualizerColoursEachShapeOnItsOwn)
{
    VeBoundingVolumeVisualizer visualizer;
    ASSERT_TRUE(visualizer.GetBox()->IsWireFrameEnabled());
    ASSERT_TRUE(visualizer.GetSphere()->IsWireFrameEnabled());
    ClearTarget();
    visualizer.DrawBoundingBox(VeBoundingBox(VePoint3(-0.5f, -0.5f, -0.5f), VePoint3(0.5f, 0.5f, 0.5f)),
                               VeVector3(0, 1, 0));
    EXPECT_TRUE(HasColour(Read(), 0, 255, 0));

    ClearTarget();
    visualizer.DrawBoundingSphere(VeBoundingSphere(VePoint3(0, 0, 0), 0.5f), VeVector3(1, 0, 0));
    const Pixels red = Read();
    EXPECT_TRUE(HasColour(red, 255, 0, 0));
    EXPECT_FALSE(HasColour(red, 0, 255, 0));
    // Drawing the red sphere left the box's green alone: each shape keeps the colour of its own
    // last draw.
    EXPECT_EQ(visualizer.GetBox()->GetColor(), VeVector3(0, 1, 0));
    EXPECT_EQ(visualizer.GetSphere()->GetColor(), VeVector3(1, 0, 0));
    // Radius 0.5 is the size of the mesh itself, so the scale comes out as 1.
    ExpectTranslationAndDiagonal(visualizer.GetSphere()->GetModelToWorldTransform(), VeVector4(1, 1, 1, 1),
                                 VePoint3(0, 0, 0));

    // The transformed box moves off to the right: the left half stays clear.
    VeMatrix4 move;
    move.MakeTranslation(1.5f, 0, 0);
    ClearTarget();
    visualizer.DrawTransformedBoundingBox(VeBoundingBox(), move, VeVector3(0, 0, 1));
    const Pixels moved = Read();
    EXPECT_TRUE(HasColour(moved, 0, 0, 255));
    // An assertion, so a box in the wrong place is reported once and not for up to 2048 pixels.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_TRUE(moved.Is(x, y, kClear)) << x << ", " << y;
}

TEST_F(DebugShapes, SceneObjectsDrawTheirBoxWithTheVisualizer)
{
    VeBoundingVolumeVisualizer visualizer;
    // Red beforehand, so that the white found after the draw must have been set by the object's
    // own call.
    visualizer.GetBox()->SetColor(VeVector3(1, 0, 0));
    velko_test::TestObject object("Object");
    object.SetBoundingBox(VeBoundingBox(VePoint3(0, 0, 0), VePoint3(2, 4, 6)));
    ClearTarget();
    StartCallLog();
    object.DrawBoundingVolumes(visualizer);
    const std::vector<IndexedDraw> draws = IndexedDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].topology, kLineList);
    // Line list and 24 indices together identify the wireframe box; the sphere's lines would be
    // 360.
    EXPECT_EQ(draws[0].count, 24u);
    EXPECT_EQ(visualizer.GetBox()->GetColor(), VeVector3(1, 1, 1));
    ExpectTranslationAndDiagonal(visualizer.GetBox()->GetModelToWorldTransform(), VeVector4(2, 4, 6, 1),
                                 VePoint3(1, 2, 3));
    // The sphere still has its initial transform, so the object did not touch it.
    EXPECT_EQ(visualizer.GetSphere()->GetModelToWorldTransform(), VeMatrix4::IDENTITY);
}

TEST_F(DebugShapes, OneIndexedDrawPerPassInTheCallLog)
{
    struct Case
    {
        const char* shape;
        bool sphere, wireframe;
        int topology;
        unsigned indices;
    } cases[] = {
        {"wireframe box", false, true, kLineList, 24},
        {"shaded box", false, false, kTriangleList, 36},
        {"shaded sphere", true, false, kTriangleList, 576},
        {"wireframe sphere", true, true, kLineList, 360},
    };
    VeBox box;
    VeSphere sphere;
    ClearTarget();
    // One log for all cases: the device module binds only what changes.
    StartCallLog();
    // The log keeps growing over the cases, so each one is checked by the single draw it adds to
    // this count.
    size_t before = 0;
    for (const Case& c : cases)
    {
        // Both shapes are switched although only one is drawn. The order of the cases covers a
        // change of topology with the same shape as well as a change of shape with the same
        // topology.
        box.EnableWireFrame(c.wireframe);
        sphere.EnableWireFrame(c.wireframe);
        ASSERT_TRUE(c.sphere ? sphere.Draw() : box.Draw()) << c.shape;
        const std::vector<IndexedDraw> draws = IndexedDraws();
        ASSERT_EQ(draws.size(), before + 1) << c.shape;
        const IndexedDraw& d = draws.back();
        EXPECT_EQ(d.topology, c.topology) << c.shape;
        EXPECT_EQ(d.count, c.indices) << c.shape;
        EXPECT_EQ(d.start, 0u) << c.shape;
        EXPECT_EQ(d.baseVertex, 0) << c.shape;
        // The index lists are uint16_t; bound with a 32-bit format, two indices would be read as
        // one.
        EXPECT_NE(d.format.find("R16_UINT"), std::string::npos) << c.shape << ": " << d.format;
        before = draws.size();
    }
}

TEST_F(DebugShapes, RefusalsDrawNothing)
{
    VeBox box;
    VeSphere sphere;
    ClearTarget();
    const VeString wire[] = {VeString("Wire")};
    struct Case
    {
        const char* what;
        std::function<bool()> call;
        // The tessellated calls return true and the others false, so a refusal cannot be told from
        // the result alone. The message and the empty draw list are checked for each case.
        bool result;
        const char* message;
        int level;
    } cases[] = {
        {"tessellated box", [&] { return box.DrawIndexedTessellated("NdotV", 2); }, true,
         "DrawIndexedTessellated is not supported for VeBox!", VE_LOG_ERROR},
        {"tessellated sphere", [&] { return sphere.DrawIndexedTessellated("NdotV", 2); }, true,
         "DrawIndexedTessellated is not supported for VeSphere!", VE_LOG_ERROR},
        {"box by properties", [&] { return box.Draw(1, wire); }, false, "VeBox::Draw(): Implement me!",
         VE_LOG_WARNING},
        {"sphere by properties", [&] { return sphere.Draw(1, wire); }, false, "VeSphere::Draw(): Implement me!",
         VE_LOG_WARNING},
        {"unknown technique", [&] { return box.Draw("Missing"); }, false, "VeEffect::Begin failed", VE_LOG_ERROR},
        {"no active camera",
         [&] {
             // The result is taken first so that the camera can be put back before returning;
             // whatever runs afterwards needs an active one.
             VeCameraManager::GetRef().SetActiveCamera(nullptr);
             const bool result = box.Draw();
             VeCameraManager::GetRef().SetActiveCamera(camera);
             return result;
         },
         false, "No camera set!  You must call OM:SetCurrentCamera before drawing!", VE_LOG_ERROR},
    };
    for (const Case& c : cases)
    {
        // Started anew for each case, so a draw can be put down to the call that made it.
        StartCallLog();
        LogCapture log;
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_TRUE(log.Has(c.message, c.level)) << c.what;
        EXPECT_TRUE(IndexedDraws().empty()) << c.what;
    }
    EXPECT_TRUE(Read().Is(32, 32, kClear));
    EXPECT_FALSE(box.HasMatchingTechnique(1, wire));
}

TEST_F(DebugShapes, WithoutTheEffectABoxExistsAndRefusesToDraw)
{
    // The file must go before the first box is constructed, as construction is what loads the
    // effect.
    remove((dir / "Global/gSimple.vefx").c_str());
    LogCapture log;
    {
        VeBox box;
        EXPECT_TRUE(log.Has("Failed to load effect \"Global/gSimple.vefx\"", VE_LOG_ERROR));
        // The failed load is reported once, at construction. With the log cleared, the check below
        // shows that the refused draws add no message of their own.
        log.Clear();
        ClearTarget();
        StartCallLog();
        EXPECT_FALSE(box.Draw());
        box.EnableWireFrame(true);
        EXPECT_FALSE(box.Draw());
        EXPECT_FALSE(box.HasMatchingTechnique(0, nullptr));
        EXPECT_TRUE(log.lines.empty());
        EXPECT_TRUE(IndexedDraws().empty());
    }
    // The last box went without touching an effect; nothing is left.
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), 0u);
    EXPECT_EQ(Stats().GetValue(VE_STAT_IBCOUNT), 0u);
    EXPECT_TRUE(VeEffectManager::GetRef()->GetEffectReloadListeners().IsEmpty());
}

TEST_F(DebugShapes, TheLastInstanceReleasesTheClassResourcesAndANewOneMakesThemAgain)
{
    // Counts are compared with these starting values, so objects the fixture itself holds do not
    // matter.
    const uint32_t vb = Stats().GetValue(VE_STAT_VBCOUNT), ib = Stats().GetValue(VE_STAT_IBCOUNT),
                   tex = Stats().GetValue(VE_STAT_TEX2DCOUNT);
    // Asks the manager to list its effects and looks for the name in the captured output. The
    // capture ends with the lambda, so nothing is left over for the next call.
    auto loaded = [] {
        LogCapture log;
        VeEffectManager::GetRef()->ListLoadedEffects();
        return log.Has("Global/gSimple.vefx");
    };
    {
        std::unique_ptr<VeBox> first(new VeBox), second(new VeBox);
        // Two boxes share one vertex buffer, one index buffer each for triangles and lines, and
        // one texture.
        EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vb + 1);
        EXPECT_EQ(Stats().GetValue(VE_STAT_IBCOUNT), ib + 2);
        EXPECT_EQ(Stats().GetValue(VE_STAT_TEX2DCOUNT), tex + 1);
        EXPECT_EQ(VeEffectManager::GetRef()->GetEffectReloadListeners().GetCount(), 2u);
        // The remaining box still needs the shared resources, so the counts and the effect must
        // outlast the first.
        first.reset();
        EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vb + 1);
        EXPECT_TRUE(loaded());
    }
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vb);
    EXPECT_EQ(Stats().GetValue(VE_STAT_IBCOUNT), ib);
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEX2DCOUNT), tex);
    EXPECT_FALSE(loaded());
    EXPECT_TRUE(VeEffectManager::GetRef()->GetEffectReloadListeners().IsEmpty());

    // A sphere shares the effect, not the buffers.
    VeSphere sphere;
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vb + 1);
    // No texture is added for the sphere; the checkerboard belongs to the box.
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEX2DCOUNT), tex);
    VeBox again;
    EXPECT_TRUE(loaded());
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vb + 2);
    // Two index buffers for the sphere and two for the new box.
    EXPECT_EQ(Stats().GetValue(VE_STAT_IBCOUNT), ib + 4);
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEX2DCOUNT), tex + 1);
    ClearTarget();
    EXPECT_TRUE(again.Draw());
    EXPECT_FALSE(Read().Is(32, 32, kClear));
}

TEST_F(DebugShapes, EveryShapeDrawsWithTheReloadedEffect)
{
    VeBox first, second;
    VeSphere sphere;
    // Set before the reload, while the other two shapes switch afterwards, so both a mode chosen
    // earlier and one chosen later have to find the new effect.
    first.EnableWireFrame(true);
    RewriteSimpleEffect("return float4(cColor.rgb, 1.0f);", "return float4(0, 1, 0, 1);");
    LogCapture log;
    VeEffectManager::GetRef()->ReloadEffects(false);
    // One attempt, although three shapes share the effect.
    EXPECT_EQ(log.Count("Attempting reload of effect: Global/gSimple.vefx"), 1u);
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
    second.EnableWireFrame(true);
    sphere.EnableWireFrame(true);
    // The casts give the list a single element type, which cannot be deduced from pointers to
    // different classes.
    for (VeDrawableObject* shape : {(VeDrawableObject*)&first, (VeDrawableObject*)&second, (VeDrawableObject*)&sphere})
    {
        ClearTarget();
        ASSERT_TRUE(shape->Draw());
        const Pixels pixels = Read();
        // No shape was given a colour, so green can only come from the constant in the rewritten
        // shader.
        EXPECT_TRUE(HasColour(pixels, 0, 255, 0));
        EXPECT_FALSE(HasColour(pixels, 255, 255, 255));
    }
}

} // namespace
