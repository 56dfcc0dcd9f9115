#pragma once
// An app-update handler writes an effect parameter's value from engine state
// (time, the current pass, bones, cameras, lights, script variables) each time
// a pass that uses the parameter is applied. Handlers are shared through
// counted pointers and deleted with their last reference.

#include <cstdint>

#include "foundation/VeCountedPtr.h"

class VeUpdateHandler
{
public:
    virtual ~VeUpdateHandler() {}
    // buffer is the parameter's value buffer and byteSize its whole size.
    // Writes the value and returns true; false after logging when it cannot.
    virtual bool Update(void* buffer, uint32_t byteSize) = 0;
};

typedef VeCountedPtr<VeUpdateHandler> VeUpdateHandlerPtr;
