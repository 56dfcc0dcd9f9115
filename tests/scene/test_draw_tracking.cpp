// Draw tracking on the layer's windowless device: objects draw through the
// render manager with draws blocked, so that only its frame statistics move,
// and the object manager books them per object name and logs the list.
#include "graphics/VeRenderManager.h"
#include "scene/VeObjectManager.h"
#include "tests/graphics/d3d10_res_fixture.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/object_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using velko_test::TestObject;
typedef TestObject::DrawCall Call;

class DrawTracking : public D3D10ResourceTest
{
protected:
    void SetUp() override
    {
        D3D10ResourceTest::SetUp();
        render = VeRenderManager::GetRef();
        render->SetDrawBlocking(true);
        render->GetFrameStats()->Clear();
        objects = VeObjectManager::GetPtr();
    }
    void TearDown() override
    {
        VeObjectManager::ShutDown();
        D3D10ResourceTest::TearDown();
    }

    // The message of the one logged line, its continuation lines taken back
    // to the left margin; fails when the line carries a source file.
    static std::string Report(const LogCapture& capture)
    {
        EXPECT_EQ(capture.lines.size(), 1u);
        if (capture.lines.size() != 1)
            return std::string();
        EXPECT_EQ(capture.lines[0].second, VE_LOG_INFO);
        const std::string& line = capture.lines[0].first;
        EXPECT_EQ(line[0], '[') << "no source file";
        const size_t header = line.find("] ") + 2;
        const std::string indentation = "\n" + std::string(header, ' ');
        std::string text = line.substr(header);
        for (size_t at = text.find(indentation); at != std::string::npos; at = text.find(indentation, at + 1))
            text.replace(at, indentation.size(), "\n");
        text.pop_back();  // the line's own end
        return text;
    }

    const VeObjectManager::DrawRecord* Record(const char* name)
    {
        VeHashMap<VeString, VeObjectManager::DrawRecord>::Iterator it = objects->GetDrawRecords().Find(name);
        return it == objects->GetDrawRecords().End() ? nullptr : &it.Get()->value;
    }

    VeRenderManager* render = nullptr;
    VeObjectManager* objects = nullptr;
};

const char* const kHeader = "\nObjects Drawn:   ( DrawIndexed:DrawNonIndexed\tPoints:Lines:Triangles )\n";

TEST_F(DrawTracking, AnObjectDrawnTwiceGetsOneRecordWithTheSum)
{
    TestObject crate("Crate");
    crate.draws = {{true, VeRenderManager::TRIANGLE_LIST, 36}, {false, VeRenderManager::LINE_LIST, 8}};

    objects->StartDrawTracking();
    crate.Draw();
    // Draws outside any object are nobody's.
    render->DrawNonIndexed(VeRenderManager::POINT_LIST, 100, 0);
    crate.Draw();
    const VeObjectManager::DrawRecord* record = Record("Crate");
    ASSERT_NE(record, nullptr);
    const uint32_t totals[5] = {2, 2, 0, 8, 24};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(record->totals[i], totals[i]) << i;
    EXPECT_EQ(objects->GetDrawRecords().GetCount(), 1u);

    LogCapture log;
    objects->EndDrawTracking();
    EXPECT_EQ(Report(log), std::string(kHeader) + "Crate\t: 2:2\t0:8:24\n");
    EXPECT_EQ(objects->GetDrawRecords().GetCount(), 0u);
    EXPECT_FALSE(objects->IsDrawTracking());
}

TEST_F(DrawTracking, TheReportListsObjectsInSlotOrderWithEveryCount)
{
    // Names of one character hash to their byte: "B" (66) lands in slot 2
    // and "A" (65) in slot 1 of the eight, so "A" is listed first although
    // "B" draws first.
    TestObject b("B"), a("A");
    b.draws = {{false, VeRenderManager::POINT_LIST, 5},
               {true, VeRenderManager::LINE_STRIP, 4},
               {true, VeRenderManager::TRIANGLE_STRIP, 6}};
    a.draws = {{true, VeRenderManager::LINE_LIST_ADJ, 8},
               {false, VeRenderManager::TRIANGLE_LIST_ADJ, 12},
               {false, VeRenderManager::TRIANGLE_LIST, 9}};

    objects->StartDrawTracking();
    b.Draw();
    a.Draw();
    LogCapture log;
    objects->EndDrawTracking();
    EXPECT_EQ(Report(log), std::string(kHeader) + "A\t: 1:2\t0:4:7\n" + "B\t: 2:1\t5:3:4\n");
}

TEST_F(DrawTracking, NothingDrawnLogsNothingAndEveryFrameStartsAfresh)
{
    LogCapture log;
    objects->StartDrawTracking();
    objects->EndDrawTracking();
    EXPECT_TRUE(log.lines.empty());

    // Current before tracking started: no record, so nothing is booked for
    // it, not even at the end.
    TestObject early("Early");
    early.draws = {{false, VeRenderManager::TRIANGLE_LIST, 3}};
    objects->SetCurrentObject(&early);
    objects->StartDrawTracking();
    render->DrawNonIndexed(VeRenderManager::TRIANGLE_LIST, 3, 0);
    EXPECT_EQ(objects->GetDrawRecords().GetCount(), 0u);
    objects->EndDrawTracking();
    EXPECT_TRUE(log.lines.empty());
    // It stays current through the end of tracking.
    EXPECT_EQ(objects->GetCurrentObject(), &early);

    // One tracked frame, then the next starts from no records: its counts
    // are its own, though the frame statistics were not cleared between.
    objects->SetCurrentObject(nullptr);
    objects->StartDrawTracking();
    early.Draw();
    objects->EndDrawTracking();
    EXPECT_EQ(log.Count("Early\t: 0:1\t0:0:1"), 1u);
    log.Clear();
    objects->StartDrawTracking();
    early.Draw();
    early.Draw();
    objects->EndDrawTracking();
    EXPECT_EQ(Report(log), std::string(kHeader) + "Early\t: 0:2\t0:0:2\n");
}

TEST_F(DrawTracking, TheCurrentObjectIsBookedWhenTrackingEnds)
{
    // A draw still in progress when tracking ends; and two objects of one
    // name share one record.
    TestObject first("Twin"), second("Twin");
    first.draws = {{true, VeRenderManager::TRIANGLE_LIST, 3}};
    objects->StartDrawTracking();
    first.Draw();
    objects->SetCurrentObject(&second);
    render->DrawIndexed(VeRenderManager::TRIANGLE_LIST, 0, 6, 0, 6, 0, 2);
    LogCapture log;
    objects->EndDrawTracking();
    EXPECT_EQ(Report(log), std::string(kHeader) + "Twin\t: 2:0\t0:0:3\n");
    objects->SetCurrentObject(nullptr);
}

} // namespace
