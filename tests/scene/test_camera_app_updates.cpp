// The camera app-updates: the camera manager's factory, the sharing of its
// handlers, the values they write for a turned, off-centre camera and their
// errors, with parameters made as the effect builder makes them.
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "scene/VeCameraUpdateHandler.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/camera_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using velko_test::ExpectMatrixNear;
// Follows a camera value from an annotation name to the bytes in an effect parameter. A parameter
// built with an "AppUpdate" annotation gets its handler from the camera manager, and RunAppUpdate
// lets that handler write into the parameter's value. The fixture makes "Main" the active camera
// before each test and shuts both managers down afterwards, so no camera or handler carries over.
// Tests call CreateUpdateHandler and Update directly where the data type, the missing annotations
// or the exact buffer size is the point.
typedef VeEffectParameter P;

// Each of these must be served for MATRIX and turned down for VECTOR; the list below is the
// reverse.
const char* const kMatrixNames[] = {
    "ViewMatrix",          "ViewMatrixInverse",     "ProjMatrix",           "ProjMatrixInverse",
    "ViewProjMatrix",      "ViewProjMatrixInverse", "ViewProjTextureMatrix",
};
const char* const kVectorNames[] = {"CameraPosition", "CameraProjParams"};

// The annotations of a parameter filled by the app-update name, with an
// optional "CameraName" value.
VeAnnotationMap* Annotations(const char* appUpdate, VeAnnotationValue* cameraName = nullptr)
{
    // Without cameraName the map has no "CameraName" entry at all, which stands for the active
    // camera.
    VeAnnotationMap* map = new VeAnnotationMap;
    map->SetValue("AppUpdate", VeAnnotationValuePtr(new VeAnnotationValue(VeString(appUpdate))));
    if (cameraName)
        map->SetValue("CameraName", VeAnnotationValuePtr(cameraName));
    return map;
}
VeAnnotationMap* Annotations(const char* appUpdate, const char* cameraName)
{
    // String names take this overload; the other one accepts a value of any type, which lets a
    // test pass a number as "CameraName".
    return Annotations(appUpdate, new VeAnnotationValue(VeString(cameraName)));
}

// Reads the matrix at index element from a packed array, 64 bytes apiece, so element 1 starts at
// byte 64. The floats are stored column by column.
VeMatrix4 MatrixAt(const void* buffer, uint32_t element = 0)
{
    float e[16];
    // Copying the bytes out asks nothing of the buffer's alignment or type.
    memcpy(e, (const uint8_t*)buffer + 64 * element, 64);
    VeMatrix4 m;
    // Row r of column c is float 4 * c + r: the x translation, row 0 of column 3, is e[12].
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m.Set(r, c, e[4 * c + r]);
    return m;
}

class CameraAppUpdates : public testing::Test
{
protected:
    void SetUp() override
    {
        // The previous test's TearDown shut the manager down, so it is fetched and initialised
        // anew for every test.
        cameras = VeCameraManager::GetPtr();
        cameras->Initialize();
        // A turned view and an off-centre projection.
        camera = cameras->CreateCamera("Main");
        camera->SetPosition(VePoint3(1, 2, 3));
        camera->SetLookAt(VePoint3(4, -1, 0), VeVector3(0, 1, 0));
        // Sets the 60 degrees that the next call, which takes extents, leaves in place;
        // ValuesAreTheCamerasOwn expects them. The aspect ratio of 1.5 does not survive: it
        // becomes 0.8 / 0.6.
        camera->SetFrustum(60, 1.5f, 0.5f, 50);
        camera->SetFrustum(-0.3f, 0.5f, -0.2f, 0.4f, 0.5f, 50);
        // Parameters without a "CameraName" need this; otherwise their updates fail for want of a
        // camera.
        cameras->SetActiveCamera(camera);
    }
    void TearDown() override
    {
        // Also runs after a test that has already shut the camera manager down itself, so a second
        // ShutDown has to do no harm.
        VeCameraManager::ShutDown();
        VeEffectManager::ShutDown();
    }

    VeCameraManager* cameras = nullptr;
    VeCamera* camera = nullptr;
};

TEST_F(CameraAppUpdates, EachNameIsServedForItsDataTypeOnly)
{
    // Covers the whole test, because a wrong data type or an unknown name gives an invalid handler
    // without logging an error.
    LogCapture log;
    for (const char* name : kMatrixNames)
    {
        EXPECT_TRUE(cameras->CreateUpdateHandler(name, P::MATRIX, 1, nullptr).IsValid()) << name;
        // Four vectors hold as many floats as one matrix and are still turned down: the type
        // decides, not the size.
        EXPECT_FALSE(cameras->CreateUpdateHandler(name, P::VECTOR, 4, nullptr).IsValid()) << name;
    }
    for (const char* name : kVectorNames)
    {
        EXPECT_TRUE(cameras->CreateUpdateHandler(name, P::VECTOR, 1, nullptr).IsValid()) << name;
        EXPECT_FALSE(cameras->CreateUpdateHandler(name, P::MATRIX, 1, nullptr).IsValid()) << name;
    }
    // Through parameters, as the effect builder makes them.
    P position(P::MATRIX, Annotations("CameraPosition"));
    // The parameter itself is still built; it merely ends up without a handler.
    EXPECT_FALSE(position.HasUpdateHandler());
    P view(P::MATRIX, Annotations("ViewMatrix"));
    EXPECT_TRUE(view.HasUpdateHandler());
    // Names are matched with regard to case.
    EXPECT_FALSE(cameras->CreateUpdateHandler("viewmatrix", P::MATRIX, 1, nullptr).IsValid());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(CameraAppUpdates, HandlersAreSharedPerCameraNameAndKind)
{
    cameras->CreateCamera("Left");
    cameras->CreateCamera("Right");
    // The parameters stay in scope to the end of the test, so the handlers being compared exist
    // side by side and equal addresses mean one shared object.
    P a(P::MATRIX, Annotations("ViewMatrix")), b(P::MATRIX, Annotations("ViewMatrix"));
    EXPECT_EQ(a.GetUpdateHandler().get(), b.GetUpdateHandler().get());

    P left(P::MATRIX, Annotations("ViewMatrix", "Left")), right(P::MATRIX, Annotations("ViewMatrix", "Right"));
    EXPECT_NE(left.GetUpdateHandler().get(), right.GetUpdateHandler().get());
    EXPECT_NE(left.GetUpdateHandler().get(), a.GetUpdateHandler().get());
    P leftAgain(P::MATRIX, Annotations("ViewMatrix", "Left"));
    EXPECT_EQ(leftAgain.GetUpdateHandler().get(), left.GetUpdateHandler().get());
    // Another kind of the same camera is another handler.
    P leftProj(P::MATRIX, Annotations("ProjMatrix", "Left"));
    EXPECT_NE(leftProj.GetUpdateHandler().get(), left.GetUpdateHandler().get());

    // A number as "CameraName" and no annotations at all: the active camera.
    LogCapture log;
    // A value that is not a string is passed over without an error, and the handler is the very
    // one the active camera already has.
    P number(P::MATRIX, Annotations("ViewMatrix", new VeAnnotationValue(3.0f)));
    EXPECT_EQ(number.GetUpdateHandler().get(), a.GetUpdateHandler().get());
    EXPECT_EQ(cameras->CreateUpdateHandler("ViewMatrix", P::MATRIX, 1, nullptr).get(), a.GetUpdateHandler().get());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(CameraAppUpdates, ValuesAreTheCamerasOwn)
{
    // References into the camera, usable throughout because nothing below changes it.
    const VeMatrix4& view = camera->GetViewMatrix();
    const VeMatrix4& projection = camera->GetProjectionMatrix();
    const VeMatrix4& viewProjection = camera->GetViewProjectionMatrix();
    struct Case
    {
        const char* name;
        const VeMatrix4* equals;   // the written matrix, bit for bit
        const VeMatrix4* inverts;  // written x this = identity
    };
    // Exactly one of the two pointers is set in each case, and it selects the check made in the
    // loop.
    const Case cases[] = {
        {"ViewMatrix", &view, nullptr},
        {"ViewMatrixInverse", nullptr, &view},
        {"ProjMatrix", &projection, nullptr},
        {"ProjMatrixInverse", nullptr, &projection},
        {"ViewProjMatrix", &viewProjection, nullptr},
        {"ViewProjMatrixInverse", nullptr, &viewProjection},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        P p(P::MATRIX, Annotations(c.name));
        ASSERT_TRUE(p.RunAppUpdate());
        // A plain matrix must arrive bit for bit. An inverse carries rounding, so it is multiplied
        // by its original and compared with the identity to within 1e-4.
        const VeMatrix4 written = MatrixAt(p.GetValuePtr());
        if (c.equals)
            EXPECT_EQ(written, *c.equals);
        else
            ExpectMatrixNear(written * *c.inverts, VeMatrix4::IDENTITY, 1e-4f);
    }

    // The texture matrix takes what the camera sees at clip (-1, 1) to
    // texture (0, 0) and at (1, -1) to (1, 1).
    P texture(P::MATRIX, Annotations("ViewProjTextureMatrix"));
    ASSERT_TRUE(texture.RunAppUpdate());
    // Carries clip-space corners back to world space, where the texture matrix takes its input.
    // The mapping expected is u = (x + 1) / 2 and v = (1 - y) / 2, so v runs downwards.
    const VeMatrix4 toWorld = viewProjection.Inverse();
    const VeMatrix4 written = MatrixAt(texture.GetValuePtr());
    struct Corner
    {
        float x, y, u, v;
    } corners[] = {{-1, 1, 0, 0}, {1, -1, 1, 1}, {0, 0, 0.5f, 0.5f}};
    for (const Corner& k : corners)
    {
        // The w of this point is generally not 1, and it need not be divided out: a common factor
        // cancels in t.x / t.w and t.y / t.w.
        const VeVector4 world = toWorld * VeVector4(k.x, k.y, 0.5f, 1);
        const VeVector4 t = written * world;
        EXPECT_NEAR(t.x / t.w, k.u, 1e-4f) << k.x << "," << k.y;
        EXPECT_NEAR(t.y / t.w, k.v, 1e-4f) << k.x << "," << k.y;
    }

    // The position keeps the fourth float; the projection values in order.
    P position(VeVector4(0, 0, 0, 7), Annotations("CameraPosition"));
    // The handler writes 12 bytes, three floats, so the 7 the value started with is still there
    // afterwards.
    ASSERT_TRUE(position.RunAppUpdate());
    float f[4];
    memcpy(f, position.GetValuePtr(), 16);
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{1, 2, 3, 7}));
    P params(P::VECTOR, Annotations("CameraProjParams"));
    ASSERT_TRUE(params.RunAppUpdate());
    memcpy(f, params.GetValuePtr(), 16);
    // The order is field of view, aspect ratio, near, far.
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{camera->GetFOV(), camera->GetAspectRatio(), 0.5f, 50}));
    // Checked against the literal too, which shows that the angle is in degrees and survived the
    // off-centre frustum.
    EXPECT_EQ(f[0], 60.0f);

    // A matrix array receives element 0 only.
    VeMatrix4 filler = VeMatrix4::IDENTITY * 2.0f;
    // The filler, twice the identity, is unlike the view matrix, so a write past element 0 would
    // be noticed.
    P array(filler, 4, Annotations("ViewMatrix"));
    ASSERT_TRUE(array.RunAppUpdate());
    EXPECT_EQ(MatrixAt(array.GetValuePtr()), view);
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(MatrixAt(array.GetValuePtr(), i), filler) << i;
}

TEST_F(CameraAppUpdates, ErrorsAreLoggedAndLeaveTheBufferAlone)
{
    struct Case
    {
        const char* name;
        P::ParameterDataType type;
        uint32_t bytes;
        const char* message;
    };
    // Each size is one byte short of what is written: 16 floats are 64 bytes, 3 are 12 and 4 are
    // 16.
    const Case tooSmall[] = {
        {"ViewProjMatrix", P::MATRIX, 63, "Trying to copy a matrix into a buffer that is too small!"},
        {"CameraPosition", P::VECTOR, 11, "Trying to copy data into a buffer that is too small!"},
        {"CameraProjParams", P::VECTOR, 15, "Trying to copy data into a buffer that is too small!"},
    };
    for (const Case& c : tooSmall)
    {
        SCOPED_TRACE(c.name);
        VeUpdateHandlerPtr handler = cameras->CreateUpdateHandler(c.name, c.type, 1, nullptr);
        ASSERT_TRUE(handler.IsValid());
        // The fill pattern reveals a partial write, since the buffer must still be all 0xAB after
        // the failure.
        std::vector<uint8_t> buffer(c.bytes, 0xAB);
        LogCapture log;
        EXPECT_FALSE(handler->Update(buffer.data(), c.bytes));
        // An ASSERT, because the checks after it read lines[0].
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(log.Has(c.message, VE_LOG_ERROR)) << log.lines[0].first;
        // Position 0 means that the line starts with the handler's source file.
        EXPECT_EQ(log.lines[0].first.find("scene/VeCameraUpdateHandler.cpp("), 0u) << log.lines[0].first;
        EXPECT_EQ(buffer, std::vector<uint8_t>(c.bytes, 0xAB));
        // One byte more is enough.
        buffer.push_back(0xAB);
        // push_back may move the storage, so data() is taken again. For "CameraPosition" the size
        // is now 11 + 1 = 12, just enough.
        EXPECT_TRUE(handler->Update(buffer.data(), c.bytes + 1));
    }

    // No active camera.
    P active(P::MATRIX, Annotations("ViewMatrix"));
    // The handler already exists at this point, so the update fails only if the active camera is
    // looked up on each run and not when the handler is made.
    cameras->SetActiveCamera(nullptr);
    {
        LogCapture log;
        EXPECT_FALSE(active.RunAppUpdate());
        EXPECT_EQ(log.Count("Trying to do a camera specific app-update with no camera set!", VE_LOG_ERROR), 1u);
        // A new MATRIX parameter starts as the identity, and the failed update leaves it so.
        EXPECT_EQ(MatrixAt(active.GetValuePtr()), VeMatrix4::IDENTITY);
    }

    // A camera is looked up at every update: missing, then made, then gone.
    P named(P::MATRIX, Annotations("ViewMatrix", "Later"));
    // A handler is given out even though no camera has that name yet; the name is first checked by
    // an update.
    ASSERT_TRUE(named.HasUpdateHandler());
    {
        LogCapture log;
        EXPECT_FALSE(named.RunAppUpdate());
        EXPECT_EQ(log.Count("Cannot find camera named: Later", VE_LOG_ERROR), 1u);
    }
    VeCamera* later = cameras->CreateCamera("Later");
    // Moves the view matrix away from the identity, so the comparison below cannot pass on the
    // parameter's initial value.
    later->SetPosition(VePoint3(0, 0, 9));
    {
        LogCapture log;
        EXPECT_TRUE(named.RunAppUpdate());
        EXPECT_EQ(MatrixAt(named.GetValuePtr()), later->GetViewMatrix());
        EXPECT_TRUE(log.lines.empty());
    }
    // The same handler has just worked with this camera, so the next failure shows that it kept no
    // pointer to it.
    cameras->DestroyCamera(later);
    {
        LogCapture log;
        EXPECT_FALSE(named.RunAppUpdate());
        EXPECT_EQ(log.Count("Cannot find camera named: Later", VE_LOG_ERROR), 1u);
    }

    // A handler that outlives the camera manager finds no camera and makes
    // no manager.
    VeUpdateHandlerPtr kept = active.GetUpdateHandler();
    // kept holds on to the handler across the shutdown.
    VeCameraManager::ShutDown();
    {
        LogCapture log;
        float buffer[16];
        EXPECT_FALSE(kept->Update(buffer, sizeof(buffer)));
        // The message is the same as with no active camera; a missing manager gets no error of its
        // own.
        EXPECT_EQ(log.Count("Trying to do a camera specific app-update with no camera set!"), 1u);
        // A lookup that created the manager on demand would leave an instance behind here.
        EXPECT_FALSE(VeCameraManager::HasInstance());
    }
}

} // namespace
