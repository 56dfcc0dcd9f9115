/*
 * Computes vertex layouts from a table of element sizes and keeps the ordered stream lists.
 * Strides and offsets are sums over the same element list, so changing that list moves every later
 * element. A declaration deletes its elements and annotations, whereas a stream map deletes only
 * its annotations.
 */
#include "EffectManager/VeVertexStreamDecl.h"
#include "foundation/VeToluaObjects.h"

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeStreamMap.h"

namespace {

// Bytes per element, indexed by ElementType, so the order must match the enum: FLOAT3 (2) gives
// 12, HALF4 (9) gives 8.
const uint32_t kElementSizes[VeVertexElement::MAX_ELEMENT_TYPES] = {4, 8, 12, 16, 4, 4, 2, 4, 6, 8, 4, 2, 4, 6, 8};

}  // namespace

VeVertexElement::VeVertexElement(ElementType type, const VeString& name, const VeString& semantic,
                                 VeAnnotationMap* annotations)
    : type(type), name(name), semantic(semantic), annotations(annotations)
{
}

VeVertexElement::~VeVertexElement()
{
    delete annotations;
}

uint32_t VeVertexElement::GetElementSize(ElementType type)
{
    // The cast turns a negative type into a huge number, so one comparison rejects both ends.
    return (uint32_t)type < MAX_ELEMENT_TYPES ? kElementSizes[type] : 0;
}

VeVertexStreamDecl::VeVertexStreamDecl(const VeString& name, const VeVertexElementArray& elements,
                                       VeAnnotationMap* annotations)
    : elements(elements), name(name), annotations(annotations), offset(0), boundBuffer(nullptr), stride(0),
      strideValid(false)
{
}

VeVertexStreamDecl::~VeVertexStreamDecl()
{
    VeToluaObjectDied(this);
    for (VeVertexElement* element : elements)
        delete element;
    delete annotations;
}

void VeVertexStreamDecl::AddElement(VeVertexElement* element)
{
    elements.PushBack(element);
    strideValid = false;
}

uint32_t VeVertexStreamDecl::GetStride()
{
    if (!strideValid)
    {
        // FLOAT3, UBYTE4 and HALF2 add up to 12 + 4 + 4 = 20.
        stride = 0;
        for (const VeVertexElement* element : elements)
            stride += VeVertexElement::GetElementSize(element->GetType());
        strideValid = true;
    }
    return stride;
}

uint32_t VeVertexStreamDecl::GetElementOffset(const VeVertexElement* element) const
{
    uint32_t offset = 0;
    for (const VeVertexElement* e : elements)
    {
        // Stops before adding the element's own size: the third of FLOAT3, UBYTE4, HALF2 lies at
        // 16.
        if (e == element)
            break;
        offset += VeVertexElement::GetElementSize(e->GetType());
    }
    return offset;
}

void VeVertexStreamDecl::GetElementsBySemantic(const VeString& semantic, VeVertexElementArray& out) const
{
    for (VeVertexElement* element : elements)
        if (element->GetSemantic() == semantic)
            out.PushBack(element);
}

VeStreamMap::VeStreamMap(VeAnnotationMap* annotations) : annotations(annotations) {}

VeStreamMap::~VeStreamMap()
{
    delete annotations;
}

void VeStreamMap::AddStream(const VeString& streamName, VeVertexStreamDecl* decl)
{
    // Both arrays grow together, so one index fits both and the getters test only the name count.
    streamNames.PushBack(streamName);
    streams.PushBack(decl);
}

VeVertexStreamDecl* VeStreamMap::GetStreamDecl(uint32_t index) const
{
    return index < streamNames.GetCount() ? streams[index] : nullptr;
}

VeString VeStreamMap::GetStreamName(uint32_t index) const
{
    return index < streamNames.GetCount() ? streamNames[index] : VeString();
}
