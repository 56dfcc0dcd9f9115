/*
 * Implements the hooks through which script tests watch how scene objects are driven. The
 * recording classes override the draw and update calls, append one line per call to a single
 * shared log, and return fixed or argument-derived results. Objects made here live in a static
 * list until they are destroyed by pointer or the process ends. The remaining functions forward to
 * the engine's managers or read and write small asset files. Reading the log also empties it, so
 * each read covers just the calls since the last one.
 */
#include "tests/scene/ObjectsTestTypes.h"

#include "EffectManager/D3D10/VeD3D10ConstantBufferCache.h"
#include "EffectManager/VeEffectManager.h"
#include "fixtures/AnimSetBuilder.h"
#include "fixtures/ObjectArchiveBuilder.h"
#include "fixtures/ZipBuilder.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeObjectManager.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

std::string& Calls()
{
    static std::string calls;
    return calls;
}

std::string Names(uint32_t count, const VeString* names)
{
    std::string text = std::to_string(count) + ":";
    // Two names A and B give "2:A,B"; a count of 0 gives "0:" without touching names, which may
    // then be null.
    for (uint32_t i = 0; i < count; ++i)
        text += (i ? "," : "") + std::string(names[i].GetText());
    return text;
}

class RecordingObject : public VeObject
{
public:
    RecordingObject(const VeString& name, int type) : VeObject(name), type((VeObjectType)type) {}

    void Record(const std::string& call) { Calls() += std::string(GetName().GetText()) + "." + call + "\n"; }

    bool Draw(uint32_t count, const VeString* names) override
    {
        Record("Draw(" + Names(count, names) + ")");
        // The result follows the count so that a test can steer it: one name makes this succeed
        // while HasMatchingTechnique, which wants more than one, fails.
        return count > 0;
    }
    bool Draw(const VeString& technique) override
    {
        Record("Draw(" + std::string(technique.GetText()) + ")");
        return true;
    }
    bool Draw() override
    {
        Record("Draw()");
        // The object is current just for the span of the draw. Afterwards the current object is
        // null, not whatever was set before, so a test that called ObjectsTestSetCurrent must set
        // it again.
        VeObjectManager::GetPtr()->SetCurrentObject(this);
        VeRenderManager::GetRef()->DrawNonIndexed(VeRenderManager::TRIANGLE_LIST, 3, 0);
        VeObjectManager::GetPtr()->SetCurrentObject(nullptr);
        return true;
    }
    bool DrawIndexedTessellated(const VeString& technique, float factor) override
    {
        // The cast drops the fraction, so a factor of 2.75 is logged as 2. The call is recorded
        // but reports failure.
        Record("DrawIndexedTessellated(" + std::string(technique.GetText()) + "," + std::to_string((int)factor) + ")");
        return false;
    }
    bool HasMatchingTechnique(uint32_t count, const VeString* names) override
    {
        Record("HasMatchingTechnique(" + Names(count, names) + ")");
        return count > 1;
    }
    VeObjectType GetObjectType() override { return type; }
    bool UpdateObject(double time) override
    {
        Record("UpdateObject(" + std::to_string((int)time) + ")");
        return true;
    }
    void OnEffectReload(VeEffectPtr, VeEffectPtr) override {}

private:
    VeObjectType type;
};

class RecordingAutoDrawable : public VeAutoDrawableObject
{
public:
    bool DrawAuto(const VeString& technique) override
    {
        Calls() += "auto.DrawAuto(" + std::string(technique.GetText()) + ")\n";
        return true;
    }
    bool DrawAuto(uint32_t primitiveType, const VeString& technique) override
    {
        Calls() += "auto.DrawAuto(" + std::to_string(primitiveType) + "," + technique.GetText() + ")\n";
        return true;
    }
    bool DrawIndexedTessellated(const VeString& technique, float) override
    {
        // The factor is left out of this line, unlike in the scene object's version.
        Calls() += "auto.DrawIndexedTessellated(" + std::string(technique.GetText()) + ")\n";
        return false;
    }
};

std::vector<std::unique_ptr<RecordingObject>>& Objects()
{
    static std::vector<std::unique_ptr<RecordingObject>> objects;
    return objects;
}

} // namespace

VeString ObjectsTestCalls()
{
    // The text is copied out before the log is cleared; a second call straight after returns an
    // empty string.
    VeString text(Calls().c_str());
    Calls().clear();
    return text;
}

VeObject* ObjectsTestObject(const VeString& name, int type)
{
    // The list holds pointers, so growing it moves the pointers and not the objects. Addresses
    // handed out earlier stay valid until ObjectsTestDestroy.
    Objects().emplace_back(new RecordingObject(name, type));
    return Objects().back().get();
}

void ObjectsTestDestroy(VeObject* object)
{
    // Matches by address, so null or a pointer that is not in the list changes nothing. Returning
    // right after the erase matters because the later elements have shifted down by one.
    for (size_t i = 0; i < Objects().size(); ++i)
        if (Objects()[i].get() == object)
        {
            Objects().erase(Objects().begin() + i);
            return;
        }
}

VeAutoDrawableObject* ObjectsTestAutoDrawable()
{
    // One instance shared by all callers. It is not in the object list, and its lines carry the
    // fixed prefix "auto".
    static RecordingAutoDrawable drawable;
    return &drawable;
}

void ObjectsTestSetCurrent(VeObject* object)
{
    VeObjectManager::GetPtr()->SetCurrentObject(object);
}

void ObjectsTestBlockDraws(bool blocked)
{
    VeRenderManager::GetRef()->SetDrawBlocking(blocked);
}

void ObjectsTestShutDownEffects()
{
    VeEffectManager::ShutDown();
    VeD3D10ConstantBufferCache::ShutDown();
}

VeString ObjectsTestZipMembers(const VeString& path)
{
    std::vector<velko_test::ZipEntry> entries;
    if (!velko_test::ReadZipFile(path.GetText(), entries))
        return VeString();
    std::string names;
    // The comma goes in only once something has been written, so members a and b give "a,b" with
    // no leading comma.
    for (const velko_test::ZipEntry& entry : entries)
        names += (names.empty() ? "" : ",") + entry.name;
    return VeString(names.c_str());
}

void ObjectsTestWriteModelFiles(const VeString& dir)
{
    const std::string base = std::string(dir.GetText()) + "/";
    FILE* f = fopen((base + "colour.vefx").c_str(), "wb");
    if (f)
    {
        fputs("Stream Geometry { float3 POSITION }\n"
              "StreamMap Input { Geometry }\n"
              "Technique Main { Properties { Lit } Pass P {\n"
              "  StreamMap = Input CullMode = NONE\n"
              "  VertexShader(HLSL) float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1); }"
              " EndVertexShader\n"
              "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 0, 0, 1); } EndPixelShader\n"
              "} }\n",
              f);
        fclose(f);
    }
    // Three floats per vertex make 12 bytes, the stride given to the "Quad" item below and the
    // size of the effect's float3 POSITION; 36 bytes in all hold three vertices.
    const float vertices[] = {-1, 1, 0.5f, 0, 1, 0.5f, -1, 0, 0.5f};
    const uint16_t indices[] = {0, 1, 2};
    const float box[] = {-1, -2, -3, 1, 2, 3};
    velko_test::ObjectArchiveBuilder model;
    model.AddItem(velko_test::VBItem("Quad", 12, std::string((const char*)vertices, sizeof(vertices))));
    model.AddItem(velko_test::IBItem("Tris", 2, std::string((const char*)indices, sizeof(indices))));
    model.AddItem(velko_test::ADBItem("Box", "BoundingBox", 1, std::string((const char*)box, sizeof(box))));
    velko_test::ChunkRecord chunk;
    chunk.name = "Only";
    chunk.effect = "colour.vefx";
    chunk.technique = "Main";
    // This name and "Quad" in the streams must match items added above, as the effect and
    // technique must match the file just written.
    chunk.ib = "Tris";
    chunk.hasIBRange = true;
    // The end of a range is the last element and not a count: 2 takes in indices 0, 1 and 2. The
    // vertex range works the same way.
    chunk.ibRange[1] = 2;
    chunk.hasVBRange = true;
    chunk.vbRange[1] = 2;
    chunk.streams = {{"Geometry", "Quad"}};
    model.AddChunk(chunk);
    model.WriteZip(base + "model.veo2");
    velko_test::CurveStream length(0, 0);
    // The key at time 4 is what makes the set four seconds long; the curve's value goes from 0 to
    // 1 over it.
    length.AddFloats(0, {0}).AddFloats(4, {1});
    velko_test::AnimSetBuilder::Write(base + "anim.vea", velko_test::AnimSetBuilder::Packed({{"Length", length}}));
}
