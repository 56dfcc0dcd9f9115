// The camera manager: named cameras, the active camera and what happens to
// it when cameras die, the app-update names it registers and its shut-down.
#include "EffectManager/VeEffectManager.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "tests/graphics/log_capture.h"

#include <gtest/gtest.h>

namespace
{

// Checks how the camera manager looks after its named cameras, its active camera and the
// app-update names it registers with the effect manager. Both managers come into being when first
// asked for, and HasInstance tells whether one exists without making it. Cameras from CreateCamera
// belong to the manager and die by DestroyCamera or ShutDown, while a camera made by a test can be
// active without being owned. Log captures confirm which calls warn, which report errors and which
// stay silent.
const char* const kAppUpdateNames[] = {
    "ViewProjMatrix", "ViewProjMatrixInverse", "ViewProjTextureMatrix", "ViewMatrix",      "ViewMatrixInverse",
    "ProjMatrix",     "ProjMatrixInverse",     "CameraPosition",        "CameraProjParams",
};

// Builds distinct names from a number: 17 gives "Camera17".
VeString CameraName(int i)
{
    VeString name;
    name.Format("Camera%d", i);
    return name;
}

// Ends both managers after each test, so the next one starts with neither. The camera manager goes
// first, while the effect manager that may hold its registered names still exists.
class CameraManager : public testing::Test
{
protected:
    void TearDown() override
    {
        VeCameraManager::ShutDown();
        VeEffectManager::ShutDown();
    }
};

} // namespace

TEST_F(CameraManager, CreateCameraReturnsTheExistingCameraUnchanged)
{
    VeCameraManager& manager = VeCameraManager::GetRef();
    EXPECT_EQ(&manager, VeCameraManager::GetPtr());
    EXPECT_EQ(manager.GetActiveCamera(), nullptr);

    LogCapture log;
    VeCamera* main = manager.CreateCamera("Main");
    ASSERT_NE(main, nullptr);
    // Values a new camera would not have, so a second CreateCamera that reset or replaced the
    // camera would show.
    main->SetPosition(VePoint3(1, 2, 3));
    main->SetFrustum(45, 2, 0.1f, 100);
    EXPECT_EQ(manager.CreateCamera("Main"), main);
    EXPECT_EQ(main->GetPosition(), VePoint3(1, 2, 3));
    EXPECT_EQ(main->GetFOV(), 45.0f);

    // Names are case-sensitive; creating leaves the active camera alone.
    VeCamera* other = manager.CreateCamera("main");
    EXPECT_NE(other, main);
    EXPECT_EQ(manager.GetActiveCamera(), nullptr);
    EXPECT_EQ(manager.GetCameraByName("Main"), main);
    EXPECT_EQ(manager.GetCameraByName("main"), other);
    EXPECT_EQ(manager.GetCameraByName("MAIN"), nullptr);
    EXPECT_EQ(manager.GetCameraName(main), VeString("Main"));
    EXPECT_EQ(manager.GetCameraName(other), VeString("main"));
    EXPECT_TRUE(log.lines.empty());

    // Enough cameras to make the map grow: every one stays reachable.
    for (int i = 0; i < 20; ++i)
        manager.CreateCamera(CameraName(i));
    EXPECT_EQ(manager.GetCameraByName("Main"), main);
    // Goes from name to camera and back to name, which tests both lookups on an entry added late.
    EXPECT_EQ(manager.GetCameraName(manager.GetCameraByName("Camera17")), VeString("Camera17"));
}

TEST_F(CameraManager, CamerasTheManagerDoesNotHoldAreWarnedAboutOrRefused)
{
    VeCameraManager& manager = VeCameraManager::GetRef();
    VeCamera* held = manager.CreateCamera("Held");
    // On the stack and unknown to the manager. Were DestroyCamera to delete whatever it is given,
    // this object would be deleted wrongly.
    VeCamera script;

    LogCapture log;
    EXPECT_EQ(manager.GetCameraName(&script), VeString());
    EXPECT_EQ(manager.GetCameraName(nullptr), VeString());
    // The total and the count by text are both checked: two calls give two warnings and nothing
    // else. An ASSERT stops the test if the total is off.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.Count("Can't find name for camera", VE_LOG_WARNING), 2u);
    EXPECT_TRUE(log.Has("scene/VeCameraManager.cpp("));

    // Cleared so that the two errors below are counted apart from the two warnings.
    log.Clear();
    manager.DestroyCamera(&script);
    manager.DestroyCamera(nullptr);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.Count("Couldn't find camera to be destroyed.", VE_LOG_ERROR), 2u);
    EXPECT_TRUE(log.Has("scene/VeCameraManager.cpp("));
    // Nothing was deleted: both cameras still work.
    EXPECT_EQ(manager.GetCameraByName("Held"), held);
    // Writes to both cameras, which would touch freed memory if a refused call had deleted one.
    script.SetPosition(VePoint3(0, 0, 5));
    held->SetPosition(VePoint3(0, 0, 5));
}

TEST_F(CameraManager, DestroyCameraDeletesItsCameraAndFreesTheName)
{
    VeCameraManager& manager = VeCameraManager::GetRef();
    VeCamera* a = manager.CreateCamera("A");
    VeCamera* b = manager.CreateCamera("B");
    // The camera that stays is the active one, so destroying the other tests that the active
    // camera is not cleared without need.
    manager.SetActiveCamera(b);
    LogCapture log;
    manager.DestroyCamera(a);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(manager.GetCameraByName("A"), nullptr);
    EXPECT_EQ(manager.GetCameraByName("B"), b);
    EXPECT_EQ(manager.GetActiveCamera(), b);  // another camera's death leaves it

    // The name can be taken again, by a new default camera.
    VeCamera* again = manager.CreateCamera("A");
    // The new camera may reuse the freed address, so comparing it with the old pointer would prove
    // nothing. The default position and the name are checked instead.
    EXPECT_EQ(again->GetPosition(), VePoint3(0, 0, 0));
    EXPECT_EQ(manager.GetCameraName(again), VeString("A"));
}

TEST_F(CameraManager, ADestroyedCameraIsNeverHandedOutAsTheActiveOne)
{
    VeCameraManager& manager = VeCameraManager::GetRef();

    // Through DestroyCamera.
    VeCamera* owned = manager.CreateCamera("Owned");
    manager.SetActiveCamera(owned);
    EXPECT_EQ(manager.GetActiveCamera(), owned);
    manager.DestroyCamera(owned);
    EXPECT_EQ(manager.GetActiveCamera(), nullptr);
    EXPECT_EQ(manager.GetCameraByName("Owned"), nullptr);

    // A camera the manager does not own, deleted by its owner.
    VeCamera* script = new VeCamera();
    manager.SetActiveCamera(script);
    EXPECT_EQ(manager.GetActiveCamera(), script);
    // The manager is not called here, so the camera's own destruction must clear the active
    // pointer.
    delete script;
    EXPECT_EQ(manager.GetActiveCamera(), nullptr);

    // Null is a valid active camera.
    manager.SetActiveCamera(manager.CreateCamera("Next"));
    manager.SetActiveCamera(nullptr);
    EXPECT_EQ(manager.GetActiveCamera(), nullptr);
}

TEST_F(CameraManager, CameraDyingWithoutAManagerCreatesNone)
{
    // Without this precondition the final check could not tell a manager made by the dying camera
    // from one that was there before.
    ASSERT_FALSE(VeCameraManager::HasInstance());
    {
        VeCamera camera;
    }
    EXPECT_FALSE(VeCameraManager::HasInstance());
}

TEST_F(CameraManager, InitializeServesTheCameraNamesUntilShutDown)
{
    VeCameraManager* manager = VeCameraManager::GetPtr();
    // Getting the manager does not show the names as registered; this call is what puts them into
    // the effect manager.
    manager->Initialize();
    VeEffectManager* effects = VeEffectManager::GetPtr();
    for (const char* name : kAppUpdateNames)
        EXPECT_EQ(effects->GetUpdateHandlerFactory(name), static_cast<VeUpdateHandlerFactory*>(manager)) << name;
    // The lookup is case-sensitive: "ViewMatrix" is registered, this spelling is not.
    EXPECT_EQ(effects->GetUpdateHandlerFactory("viewmatrix"), nullptr);

    // A parameter of a type no camera value has gets no handler, silently.
    LogCapture log;
    for (const char* name : kAppUpdateNames)
        EXPECT_FALSE(manager->CreateUpdateHandler(name, VeEffectParameter::FLOAT, 16, nullptr).IsValid()) << name;
    EXPECT_TRUE(log.lines.empty());

    VeCameraManager::ShutDown();
    EXPECT_FALSE(VeCameraManager::HasInstance());
    // The effect manager is still alive here, so its pointer remains usable. A name left behind
    // would point to a deleted factory.
    for (const char* name : kAppUpdateNames)
        EXPECT_EQ(effects->GetUpdateHandlerFactory(name), nullptr) << name;
    // The effect manager's own names stay.
    EXPECT_EQ(effects->GetUpdateHandlerFactory("PassNumber"), static_cast<VeUpdateHandlerFactory*>(effects));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(CameraManager, ShutDownDeletesEveryCameraAndCreatesNoEffectManager)
{
    // Makes sure the later check means something: with no effect manager at the start, one found
    // after the shut-down must have been created by it.
    ASSERT_FALSE(VeEffectManager::HasInstance());
    VeCameraManager& manager = VeCameraManager::GetRef();
    for (int i = 0; i < 12; ++i)
        manager.CreateCamera(CameraName(i));
    // An owned camera is active when the shut-down deletes it, so that case is covered together
    // with the plain ones.
    manager.SetActiveCamera(manager.GetCameraByName("Camera3"));
    // A camera outside the manager outlives it and still dies cleanly.
    VeCamera* script = new VeCamera();

    VeCameraManager::ShutDown();
    EXPECT_FALSE(VeCameraManager::HasInstance());
    EXPECT_FALSE(VeEffectManager::HasInstance());
    VeCameraManager::ShutDown();  // twice is harmless

    // A fresh, empty manager.
    VeCameraManager& fresh = VeCameraManager::GetRef();
    EXPECT_EQ(fresh.GetActiveCamera(), nullptr);
    EXPECT_EQ(fresh.GetCameraByName("Camera3"), nullptr);
    EXPECT_EQ(fresh.GetCameraByName("Camera0"), nullptr);
    // The camera was made while the earlier manager existed. Its destruction must clear the active
    // pointer of the manager alive now, so it cannot rely on a manager remembered from its
    // creation.
    fresh.SetActiveCamera(script);
    delete script;
    EXPECT_EQ(fresh.GetActiveCamera(), nullptr);
}
