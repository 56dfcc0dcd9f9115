// The light app-updates: the factory's choices and messages, the values the
// handlers write for named lights and for the lights of the current object,
// and the buffer checks.
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectManager.h"
#include "scene/VeCameraUpdateHandler.h"
#include "scene/VeLight.h"
#include "scene/VeLightManager.h"
#include "scene/VeLightUpdateHandler.h"
#include "scene/VeObjectLightTable.h"
#include "scene/VeObjectManager.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/camera_test_support.h"
#include "tests/scene/object_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using velko_test::ExpectMatrixNear;
using velko_test::TestObject;
typedef VeEffectParameter P;

// A null name gives a map without a "Name" entry, which is how the tests ask for the per-object
// form; any other string, "__NONE__" included, is stored as the value of "Name".
std::unique_ptr<VeAnnotationMap> Named(const char* name)
{
    std::unique_ptr<VeAnnotationMap> map(new VeAnnotationMap);
    if (name)
        map->SetValue("Name", VeAnnotationValuePtr(new VeAnnotationValue(VeString(name))));
    return map;
}

// Handlers write matrices column by column, so entry (r, c) of an element sits at 16 * element + 4
// * c + r. Row 2, column 3 of element 1 is float 16 + 12 + 2 = 30. The buffer must hold at least
// 16 * (element + 1) floats.
VeMatrix4 MatrixAt(const std::vector<float>& buffer, size_t element = 0)
{
    VeMatrix4 m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m.Set(r, c, buffer[16 * element + 4 * c + r]);
    return m;
}

// Each test starts with four lights of known values and with `object` as the current object, but
// with an empty light table. A test that needs per-object lights adds them to `table` itself.
class LightAppUpdates : public testing::Test
{
protected:
    void SetUp() override
    {
        VeLightManager& lights = VeLightManager::GetRef();
        point = lights.CreatePointLight("Point");
        point->SetPosition(VePoint3(1, 2, 3));
        // Colour and intensity are both set away from 1 to show that the handler multiplies them:
        // (1, 0.5, 0, 1) times 2 is written as (2, 1, 0, 2), alpha included.
        point->SetColor(VeVector4(1, 0.5f, 0, 1));
        point->SetIntensity(2);
        directional = lights.CreateDirectionalLight("Sun");
        // The length of 3 is deliberate: the handler is expected to write the direction as stored,
        // not normalised.
        directional->SetDirection(VeVector3(0, 0, -3));
        spot = lights.CreateSpotLight("Spot");
        // These two settings show up in "LightParams": the falloff becomes the second component,
        // 2, and the cleared specular flag makes the last one 0.
        spot->SetFalloff(VeLight::FALLOFF_QUADRATIC);
        spot->SetSpecular(false);
        // This light keeps its constructor values, so the tests can check the default direction
        // and cone angles.
        defaultSpot = lights.CreateSpotLight("Default");
        VeObjectManager::GetPtr()->SetCurrentObject(&object);
    }
    // The singletons go after each test so that no light, registration or current object reaches
    // the next one. The fixture's members are destroyed only after this has run, so `factory` and
    // `table` outlive the managers. A test may already have shut the light manager down, so the
    // call must also work a second time.
    void TearDown() override
    {
        VeObjectManager::GetPtr()->SetCurrentObject(nullptr);
        VeLightManager::ShutDown();
        VeObjectManager::ShutDown();
        VeEffectManager::ShutDown();
    }

    // The annotation map is destroyed when this returns, while the handler lives on. Whatever the
    // handler needs from it, such as the light's name, has to be taken during creation.
    VeUpdateHandlerPtr Make(const char* appUpdate, P::ParameterDataType type, uint32_t arraySize,
                            const char* lightName)
    {
        std::unique_ptr<VeAnnotationMap> map = Named(lightName);
        return factory.CreateUpdateHandler(appUpdate, type, arraySize, map.get());
    }

    // The floats a handler writes over a buffer of NaN-free garbage (7s).
    std::vector<float> Run(const char* appUpdate, P::ParameterDataType type, uint32_t arraySize,
                           const char* lightName, bool* result = nullptr)
    {
        VeUpdateHandlerPtr handler = Make(appUpdate, type, arraySize, lightName);
        EXPECT_TRUE(handler.IsValid()) << appUpdate;
        // Room for the full array: 16 floats for a matrix, 1 for an integer, 4 for any other type.
        // A vector array of 3 gives 12 floats, passed on as 48 bytes.
        const uint32_t floats = (type == P::MATRIX ? 16 : type == P::INT ? 1 : 4) * arraySize;
        std::vector<float> buffer(floats, 7.0f);
        // Without a handler the buffer goes back still full of 7s, so the caller's comparison
        // fails as well instead of the test crashing on a null handler.
        if (handler.IsValid())
        {
            bool ok = handler->Update(buffer.data(), floats * 4);
            if (result)
                *result = ok;
            else
                EXPECT_TRUE(ok) << appUpdate;
        }
        return buffer;
    }

    // The handler writes an int32 into what Run holds as a float. Copying the bytes recovers the
    // integer, where a cast from float would convert a meaningless value.
    int32_t NumLights(const char* lightName = nullptr)
    {
        std::vector<float> out = Run("NumLights", P::INT, 1, lightName);
        int32_t n;
        memcpy(&n, out.data(), 4);
        return n;
    }

    // The table is declared before the factory because members are initialised in order and the
    // factory is given its address. Destruction runs the other way, so the table also outlives the
    // factory.
    VeObjectLightTable table;
    VeLightUpdateHandlerFactory factory{&table};
    TestObject object{"Object"};
    VePointLight* point = nullptr;
    VeDirectionalLight* directional = nullptr;
    VeSpotLight* spot = nullptr;
    VeSpotLight* defaultSpot = nullptr;
};

TEST_F(LightAppUpdates, NamedVectors)
{
    // The constants are named after the full angles, but the handler writes cosines of half
    // angles: the default cone of 90 gives cos 45 and the hot spot of 45 gives cos 22.5.
    const float c90 = std::cos(45.0f * 3.14159265f / 180), c45 = std::cos(22.5f * 3.14159265f / 180);
    struct Case
    {
        const char* appUpdate;
        const char* light;
        std::vector<float> expected;
    };
    // Where a light is missing or its kind lacks the value, the result still has a fixed form:
    // positions fall back to (0, 0, 0, 1), while colours, directions and cone angles are all zero.
    // The first component of "LightParams" tells the kind: 0 for point, 1 for directional, 2 for
    // spot.
    const Case cases[] = {
        {"LightColor", "Point", {2, 1, 0, 2}},
        {"LightColor", "Missing", {0, 0, 0, 0}},
        {"LightParams", "Spot", {2, 2, 1, 0}},
        {"LightParams", "Point", {0, 0, 1, 1}},
        {"LightParams", "Sun", {1, 0, 1, 1}},
        {"LightConeAngles", "Default", {c90, c45, 0, 0}},
        {"LightConeAngles", "Point", {0, 0, 0, 0}},
        {"LightPosition", "Point", {1, 2, 3, 1}},
        {"LightPosition", "Sun", {0, 0, 0, 1}},
        {"LightPosition", "Missing", {0, 0, 0, 1}},
        {"LightDirection", "Point", {0, 0, 0, 0}},
        {"LightDirection", "Sun", {0, 0, -3, 0}},
        {"LightDirection", "Default", {0, 0, -1, 0}},
    };
    for (const Case& c : cases)
    {
        std::vector<float> out = Run(c.appUpdate, P::VECTOR, 1, c.light);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-5f) << c.appUpdate << " of " << c.light << " [" << i << "]";
    }
    // The two cosines are repeated as plain numbers, so a slip in the angle conversion above
    // cannot pass by making both sides wrong in the same way.
    EXPECT_NEAR(c90, 0.70711f, 1e-5f);
    EXPECT_NEAR(c45, 0.92388f, 1e-5f);

    // A named array gets its first element; the others are left alone.
    std::vector<float> array = Run("LightColor", P::VECTOR, 3, "Point");
    // Three vectors are 12 floats: the first 4 hold the light's colour and the other 8 must still
    // be 7, since a handler for a named light writes a single element.
    EXPECT_EQ(std::vector<float>(array.begin(), array.begin() + 4), (std::vector<float>{2, 1, 0, 2}));
    EXPECT_EQ(std::vector<float>(array.begin() + 4, array.end()), std::vector<float>(8, 7.0f));
}

TEST_F(LightAppUpdates, NamedMatrices)
{
    // The light is moved before the expected matrices are read from it, so they describe this
    // placement and not the default one.
    spot->SetPosition(VePoint3(0, 5, 0));
    spot->SetDirection(VeVector3(1, -1, 0));
    const char* const names[] = {"LightViewProjMatrix", "LightViewProjectionMatrix", "LightViewProjTexMatrix",
                                 "LightViewProjTextureMatrix", "LightViewMatrix", "LightProjMatrix",
                                 "LightProjectionMatrix"};
    // The entries run parallel to `names`. Seven names cover four matrices, because the short and
    // long spellings of three of them must give the same result.
    const VeMatrix4 expected[] = {spot->GetViewProjectionMatrix(), spot->GetViewProjectionMatrix(),
                                  VeTextureBiasMatrix() * spot->GetViewProjectionMatrix(),
                                  VeTextureBiasMatrix() * spot->GetViewProjectionMatrix(), spot->GetViewMatrix(),
                                  spot->GetProjectionMatrix(), spot->GetProjectionMatrix()};
    for (size_t i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(names[i]);
        ExpectMatrixNear(MatrixAt(Run(names[i], P::MATRIX, 1, "Spot")), expected[i]);
        // Lights without a projection of their own, and names that match no light, give the
        // identity and not zeros.
        for (const char* light : {"Point", "Sun", "Missing"})
            EXPECT_EQ(MatrixAt(Run(names[i], P::MATRIX, 1, light)), VeMatrix4::IDENTITY) << light;
    }

    // The texture matrix takes the cone's axis to the texture's centre.
    const VeMatrix4 texture = MatrixAt(Run("LightViewProjTextureMatrix", P::MATRIX, 1, "Spot"));
    // The point lies on the cone's axis: the position (0, 5, 0) plus 7 times the direction (1, -1,
    // 0) is (7, -2, 0). Such a point projects to x = y = 0, which the bias moves to 0.5.
    const VeVector4 onAxis = texture * VeVector4(7, -2, 0, 1);
    EXPECT_NEAR(onAxis.x / onAxis.w, 0.5f, 1e-5f);
    EXPECT_NEAR(onAxis.y / onAxis.w, 0.5f, 1e-5f);
    // The bias matrix's rows.
    const VeMatrix4& b = VeTextureBiasMatrix();
    // Multiplying by this matrix maps x from -w..w to 0..w and flips y, so y = w lands on 0 and y
    // = -w on w. Depth and w pass through, which lets the division by w come afterwards.
    EXPECT_EQ(b.GetRow(0), VeVector4(0.5f, 0, 0, 0.5f));
    EXPECT_EQ(b.GetRow(1), VeVector4(0, -0.5f, 0, 0.5f));
    EXPECT_EQ(b.GetRow(2), VeVector4(0, 0, 1, 0));
    EXPECT_EQ(b.GetRow(3), VeVector4(0, 0, 0, 1));
}

TEST_F(LightAppUpdates, PerObjectArrays)
{
    // "__NONE__" is the per-object form, as is a parameter without "Name".
    EXPECT_EQ(Run("LightColor", P::VECTOR, 4, "__NONE__"), std::vector<float>(16, 0.0f));
    EXPECT_EQ(NumLights(), 0);

    // The order of these calls is the order of the array elements: the point light becomes element
    // 0 and the spot light element 1.
    table.AddActiveLightToObject(&object, point);
    table.AddActiveLightToObject(&object, spot);
    std::vector<float> two = Run("LightColor", P::VECTOR, 4, nullptr);
    // The spot light has its default white colour and intensity 1. Elements 2 and 3 have no light
    // and are zeroed, so values from an earlier draw cannot linger in the parameter.
    EXPECT_EQ(two, (std::vector<float>{2, 1, 0, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(NumLights(), 2);
    // A "Name" on "NumLights" is not read.
    EXPECT_EQ(NumLights("Point"), 2);

    // The casts give the list one element type. The point light is added twice more on purpose:
    // the table keeps duplicates, so the object now has 2 + 4 = 6 entries.
    for (VeLight* light : {(VeLight*)directional, (VeLight*)defaultSpot, (VeLight*)point, (VeLight*)point})
        table.AddActiveLightToObject(&object, light);
    std::vector<float> six = Run("LightPosition", P::VECTOR, 4, "__NONE__");
    // Six lights meet an array of four: the first four in order are written and the rest dropped.
    // The second and third have positions at or read as the origin, and so does the default spot
    // light.
    EXPECT_EQ(six, (std::vector<float>{1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // The count is not limited to the size of any array, so a shader that loops over it has to
    // apply its own limit.
    EXPECT_EQ(NumLights(), 6);

    // Matrices past the last light are zero, not the identity.
    std::vector<float> matrices = Run("LightViewMatrix", P::MATRIX, 8, "__NONE__");
    ExpectMatrixNear(MatrixAt(matrices, 1), spot->GetViewMatrix());
    EXPECT_EQ(MatrixAt(matrices, 0), VeMatrix4::IDENTITY);
    // Six lights fill elements 0 to 5 of eight, which leaves elements 6 and 7, or 32 floats, at
    // zero.
    EXPECT_EQ(std::vector<float>(matrices.begin() + 16 * 6, matrices.end()), std::vector<float>(32, 0.0f));

    // Another current object has lights of its own; so does none.
    TestObject other("Other");
    table.AddActiveLightToObject(&other, directional);
    VeObjectManager::GetPtr()->SetCurrentObject(&other);
    EXPECT_EQ(Run("LightDirection", P::VECTOR, 2, nullptr), (std::vector<float>{0, 0, -3, 0, 0, 0, 0, 0}));
    VeObjectManager::GetPtr()->SetCurrentObject(nullptr);
    EXPECT_EQ(NumLights(), 0);
    // `object` still has its six lights at this point. Making it current again ensures that the
    // zero below comes from clearing the table and not from a missing current object.
    VeObjectManager::GetPtr()->SetCurrentObject(&object);

    // A cleared table: nothing for anyone.
    table.Clear();
    EXPECT_EQ(NumLights(), 0);
    EXPECT_EQ(Run("LightParams", P::VECTOR, 3, nullptr), std::vector<float>(12, 0.0f));
}

TEST_F(LightAppUpdates, LightsAreLookedUpAtEveryUpdate)
{
    // No light called "Later" exists yet. The handler must still be created, and it must look the
    // name up on each update instead of holding a light pointer.
    VeUpdateHandlerPtr handler = Make("LightColor", P::VECTOR, 1, "Later");
    float out[4] = {7, 7, 7, 7};
    ASSERT_TRUE(handler->Update(out, sizeof(out)));
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(4, 0.0f));
    VePointLight* later = VeLightManager::GetRef().CreatePointLight("Later");
    later->SetColor(VeVector4(0.25f, 0.5f, 1, 1));
    ASSERT_TRUE(handler->Update(out, sizeof(out)));
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.25f, 0.5f, 1, 1}));
    later->SetIntensity(4);
    ASSERT_TRUE(handler->Update(out, sizeof(out)));
    // Intensity scales alpha too: (0.25, 0.5, 1, 1) times 4 is (1, 2, 4, 4).
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 2, 4, 4}));
    // Without a light manager there is no light, and none is made.
    VeLightManager::ShutDown();
    // `later` went with the manager and must not be used from here on. The handler has to ask
    // whether a manager exists before fetching it, since fetching one could create it.
    ASSERT_TRUE(handler->Update(out, sizeof(out)));
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(4, 0.0f));
    EXPECT_FALSE(VeLightManager::HasInstance());
}

TEST_F(LightAppUpdates, FactoryMessages)
{
    struct Case
    {
        const char* appUpdate;
        P::ParameterDataType type;
        const char* message;
    };
    // The short spellings are reported under their long names, for example "LightViewProjMatrix"
    // as "LightViewProjectionMatrix". Names are matched with case, so "lightcolor" is unsupported,
    // and integer vectors satisfy neither the integer nor the float vector requirement.
    const Case cases[] = {
        {"NumLights", P::FLOAT, "Appupdate \"NumLights\" requires an integer effect parameter"},
        {"NumLights", P::VECTOR_INT, "Appupdate \"NumLights\" requires an integer effect parameter"},
        {"LightPosition", P::VECTOR_INT, "Appupdate \"LightPosition\" requires a float vector effect parameter"},
        {"LightColor", P::MATRIX, "Appupdate \"LightColor\" requires a float vector effect parameter"},
        {"LightParams", P::FLOAT, "Appupdate \"LightParams\" requires a float vector effect parameter"},
        {"LightDirection", P::INT, "Appupdate \"LightDirection\" requires a float vector effect parameter"},
        {"LightConeAngles", P::BOOL, "Appupdate \"LightConeAngles\" requires a float vector effect parameter"},
        {"LightViewProjMatrix", P::VECTOR,
         "Appupdate \"LightViewProjectionMatrix\" requires a float matrix effect parameter"},
        {"LightViewProjectionMatrix", P::FLOAT,
         "Appupdate \"LightViewProjectionMatrix\" requires a float matrix effect parameter"},
        {"LightViewProjTexMatrix", P::VECTOR,
         "Appupdate \"LightViewProjTextureMatrix\" requires a float matrix effect parameter"},
        {"LightViewProjTextureMatrix", P::INT,
         "Appupdate \"LightViewProjTextureMatrix\" requires a float matrix effect parameter"},
        {"LightViewMatrix", P::VECTOR, "Appupdate \"LightViewMatrix\" requires a float matrix effect parameter"},
        {"LightProjMatrix", P::VECTOR, "Appupdate \"LightProjectionMatrix\" requires a float matrix effect parameter"},
        {"LightProjectionMatrix", P::BOOL,
         "Appupdate \"LightProjectionMatrix\" requires a float matrix effect parameter"},
        {"lightcolor", P::VECTOR, "Unsupported light Appupdate type"},
        {"LightSpecular", P::VECTOR, "Unsupported light Appupdate type"},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case keeps earlier messages out of the count, so exactly one line
        // per refusal can be demanded. That check is an ASSERT because the next line reads
        // lines[0].
        LogCapture log;
        EXPECT_FALSE(Make(c.appUpdate, c.type, 1, "Point").IsValid()) << c.appUpdate;
        ASSERT_EQ(log.lines.size(), 1u) << c.appUpdate;
        EXPECT_TRUE(log.Has(c.message, VE_LOG_ERROR)) << log.lines[0].first;
    }
    // No annotation map at all: the per-object form.
    VeUpdateHandlerPtr handler = factory.CreateUpdateHandler("LightColor", P::VECTOR, 2, nullptr);
    ASSERT_TRUE(handler.IsValid());
    EXPECT_EQ(static_cast<VeLightUpdateHandler*>(handler.get())->GetKind(), 4);
    EXPECT_EQ(static_cast<VeLightUpdateHandler*>(handler.get())->GetElementCount(), 2u);
}

TEST_F(LightAppUpdates, RegistersEveryName)
{
    // A factory that goes takes its names with it.
    {
        // The inner scope destroys this factory while the effect manager still exists. If its
        // names stayed registered, the manager would go on handing out a dangling pointer.
        VeLightUpdateHandlerFactory first(&table);
        first.RegisterAppUpdates();
        EXPECT_EQ(VeEffectManager::GetRef()->GetUpdateHandlerFactory("LightProjMatrix"), &first);
    }
    EXPECT_EQ(VeEffectManager::GetRef()->GetUpdateHandlerFactory("LightProjMatrix"), nullptr);

    factory.RegisterAppUpdates();
    for (const char* name :
         {"NumLights", "LightPosition", "LightColor", "LightParams", "LightDirection", "LightConeAngles",
          "LightViewProjMatrix", "LightViewProjectionMatrix", "LightViewProjTexMatrix", "LightViewProjTextureMatrix",
          "LightViewMatrix", "LightProjMatrix", "LightProjectionMatrix"})
        EXPECT_EQ(VeEffectManager::GetRef()->GetUpdateHandlerFactory(name), &factory) << name;
}

TEST_F(LightAppUpdates, BuffersAreCheckedAndNullLightsWriteNothingLit)
{
    struct Case
    {
        const char* appUpdate;
        P::ParameterDataType type;
        uint32_t arraySize;
        const char* light;
        uint32_t bytes; // one element short of what the kind writes
    };
    // A named light needs room for one element whatever the array size, so 63 bytes fail for a
    // matrix array of 4. The per-object form needs the whole array: 4 vectors take 64 bytes and
    // get 48, 3 matrices take 192 and get 128.
    const Case cases[] = {
        {"NumLights", P::INT, 1, nullptr, 3},
        {"LightColor", P::VECTOR, 1, "Point", 15},
        {"LightViewMatrix", P::MATRIX, 4, "Spot", 63},
        {"LightColor", P::VECTOR, 4, nullptr, 48},
        {"LightProjMatrix", P::MATRIX, 3, nullptr, 128},
    };
    for (const Case& c : cases)
    {
        VeUpdateHandlerPtr handler = Make(c.appUpdate, c.type, c.arraySize, c.light);
        ASSERT_TRUE(handler.IsValid());
        // At 256 bytes the buffer is larger than any case requires. A handler that ignored the
        // size it was given would therefore change bytes the test can see, not overrun the memory.
        std::vector<uint8_t> buffer(256, 0xAB);
        LogCapture log;
        EXPECT_FALSE(handler->Update(buffer.data(), c.bytes)) << c.appUpdate;
        EXPECT_EQ(log.Count("", VE_LOG_ERROR), 1u) << c.appUpdate;
        // The size is checked before the first write, so a refused update leaves no partial result
        // behind.
        EXPECT_EQ(buffer, std::vector<uint8_t>(256, 0xAB)) << c.appUpdate;
    }

    // A script may list nil: the no-light element, counted.
    table.AddActiveLightToObject(&object, nullptr);
    table.AddActiveLightToObject(&object, point);
    EXPECT_EQ(Run("LightPosition", P::VECTOR, 2, nullptr), (std::vector<float>{0, 0, 0, 1, 1, 2, 3, 1}));
    EXPECT_EQ(MatrixAt(Run("LightViewMatrix", P::MATRIX, 1, nullptr)), VeMatrix4::IDENTITY);
    EXPECT_EQ(NumLights(), 2);

    // A kind outside the table, which only a direct construction makes.
    VeLightUpdateHandler odd(19, 1, &table, "");
    float out[16];
    EXPECT_FALSE(odd.Update(out, sizeof(out)));
}

} // namespace
