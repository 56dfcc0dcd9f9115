// A debug box that a script made with new and never destroyed, held here in
// a namespace-scope pointer: the effect and GPU resource managers shut down
// while it lives, they report what it still holds, and the process then
// ends without running anything of the box or its class.

#include <algorithm>

#include "EffectManager/D3D10/VeD3D10ConstantBufferCache.h"
#include "scene/VeBox.h"
#include "tests/scene/scene_draw_support.h"

namespace
{

VeBox* g_neverDestroyed = nullptr;

class NeverDestroyedBox : public velko_test::SceneDrawTest
{
protected:
    // The engine's shut-down order, without the fixture's check that every
    // device object went: the box's buffers and texture stay.
    void TearDown() override
    {
        target.reset();
        VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
        VeCameraManager::ShutDown();
        // The box's effect holds one constant buffer.
        EXPECT_EQ(Stats().GetValue(VE_STAT_CBCOUNT), 1u);
        {
            LogCapture reports;
            VeEffectManager::ShutDown();
            VeD3D10ConstantBufferCache::ShutDown();
            VeRenderManager::ShutDown();
            VeGPUResourceManager::ShutDown();
            std::vector<std::string> messages = reports.Messages();
            ASSERT_EQ(messages.size(), 2u) << (messages.empty() ? "" : messages[0]);
            EXPECT_EQ(messages[0], "Dangling effect reference for Global/gSimple.vefx");
            // The vertex buffer, the two index buffers, the texture and the
            // effect's constant buffer.
            EXPECT_EQ(messages[1].find(" Possible resource leak:  Resources still referenced during GRM shutdown:"),
                      0u);
            EXPECT_EQ(std::count(messages[1].begin(), messages[1].end(), '\n'), 6) << messages[1];
        }
        VeD3D10Hooks::SetCallLogging(false);
        VeD3D10Hooks::ClearForcedResults();
        VeD3D10Device::ShutDown();
    }
};

TEST_F(NeverDestroyedBox, OutlivesTheManagersAndTheProcessEndsCleanly)
{
    g_neverDestroyed = new VeBox();
    ClearTarget();
    EXPECT_TRUE(g_neverDestroyed->Draw());
}

} // namespace
