// The engine's app-update handler: the frame number, the engine or demo time,
// or the render manager's viewport, written into a parameter's value.
#pragma once

#include "EffectManager/VeUpdateHandler.h"

class VeEngine;

class VeEngineUpdateHandler : public VeUpdateHandler
{
public:
    VeEngineUpdateHandler(VeEngine* engine, int kind) : kind(kind), ownerEngine(engine) {}

    // False, silently, when the buffer is too small, the timer is missing or
    // the engine is gone.
    bool Update(void* buffer, uint32_t byteSize) override;

    // Parameters may hold the handler after the engine is deleted: the
    // engine detaches its handlers first.
    void DetachEngine() { ownerEngine = nullptr; }
    int GetKind() const { return kind; }

private:
    int kind;
    VeEngine* ownerEngine;
};
