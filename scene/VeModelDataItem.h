#pragma once
// An item of an object archive loaded from its item file: a vertex buffer,
// an index buffer, a texture or an application data block. The item classes
// derive from this; manifest entries hold them by counted pointer.

#include <cstdint>

class VeModelDataItem
{
public:
    enum ItemType : int32_t
    {
        VB = 0,
        IB = 1,
        TEX = 2,
        ADB = 3
    };

    virtual ~VeModelDataItem() {}
    virtual ItemType GetType() const = 0;
};
