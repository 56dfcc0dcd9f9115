#pragma once
// The API-independent part of a pass: what every pass has (name, owning
// technique, input and stream-output stream maps) and the operations the API
// pass implements. A pass is applied before a draw and ended after it.

#include <cstdint>

#include "EffectManager/VeRenderStateTable.h"
#include "foundation/VeString.h"
#include "foundation/VeVector.h"

class VeEffectTechnique;
class VeStreamMap;

class VeEffectPass
{
public:
    // Both stream maps start null.
    VeEffectPass(const VeString& name, VeEffectTechnique* technique);
    virtual ~VeEffectPass() {}

    virtual void SetStreamMap(VeStreamMap* map) { streamMap = map; }
    virtual void SetStreamOutMap(VeStreamMap* map) { streamOutMap = map; }
    // Binds everything the pass needs for drawing.
    virtual bool Apply() = 0;
    // Undoes what must not outlive the pass.
    virtual bool End() = 0;
    // One state of the render-state table, in the form of its value kind.
    virtual bool AddRenderState(uint32_t stateId, VeStateValueId value) = 0;
    virtual bool AddRenderState(uint32_t stateId, const VeVector4& value) = 0;
    virtual bool AddRenderState(uint32_t stateId, float value) = 0;
    virtual bool AddRenderState(uint32_t stateId, int32_t value) = 0;
    virtual bool AddRenderState(uint32_t stateId, bool value) = 0;
    // A new pass of the same class with the same name, stream maps and
    // settings, owned by newTechnique; null when the pass refuses.
    virtual VeEffectPass* Clone(VeEffectTechnique* newTechnique) = 0;

    // Clone, then this pass's input stream map and the new name.
    VeEffectPass* CloneAs(const VeString& newName, VeEffectTechnique* newTechnique);

    const VeString& GetName() const { return name; }
    VeEffectTechnique* GetTechnique() const { return technique; }
    VeStreamMap* GetStreamMap() const { return streamMap; }
    VeStreamMap* GetStreamOutMap() const { return streamOutMap; }

protected:
    VeString name;
    VeEffectTechnique* technique;
    VeStreamMap* streamMap;
    VeStreamMap* streamOutMap;

private:
    VeEffectPass(const VeEffectPass&) = delete;
    VeEffectPass& operator=(const VeEffectPass&) = delete;
};
