// A small scene object for tests: its Draw makes it the object manager's
// current object, issues the draws it was given through the render manager
// and sets null at the end, as drawing code does.
#pragma once
#include "graphics/VeRenderManager.h"
#include "scene/VeObject.h"
#include "scene/VeObjectManager.h"

#include <vector>

namespace velko_test
{

class TestObject : public VeObject
{
public:
    struct DrawCall
    {
        bool indexed;
        int32_t primitiveType;
        uint32_t count;  // indices or vertices
    };

    explicit TestObject(const VeString& name, VeObjectType type = VE_OBJECT_ANIMATED_MODEL)
        : VeObject(name), type(type)
    {
    }

    using VeObject::SetBoundingBox;

    bool Draw() override
    {
        VeObjectManager* objects = VeObjectManager::GetPtr();
        objects->SetCurrentObject(this);
        VeRenderManager* render = VeRenderManager::GetRef();
        for (const DrawCall& call : draws)
        {
            if (call.indexed)
                render->DrawIndexed(call.primitiveType, 0, call.count, 0, call.count, 0, 2);
            else
                render->DrawNonIndexed(call.primitiveType, call.count, 0);
        }
        objects->SetCurrentObject(nullptr);
        return true;
    }
    bool Draw(uint32_t, const VeString*) override { return Draw(); }
    bool Draw(const VeString&) override { return Draw(); }
    bool DrawIndexedTessellated(const VeString&, float) override { return false; }
    bool HasMatchingTechnique(uint32_t, const VeString*) override { return false; }
    VeObjectType GetObjectType() override { return type; }
    bool UpdateObject(double) override { return true; }
    void OnEffectReload(VeEffectPtr, VeEffectPtr) override {}

    std::vector<DrawCall> draws;
    VeObjectType type;
};

} // namespace velko_test
