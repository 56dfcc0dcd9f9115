#pragma once
// The layout of an effect's vertex data: a stream declaration is a named list
// of typed elements with semantics, packed without gaps, into which one
// vertex buffer is bound. Stream maps (VeStreamMap.h) name, in order, the
// streams that feed a pass or receive its stream output.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeString.h"

class VeAnnotationMap;
class VeGPUVertexBuffer;

class VeVertexElement
{
public:
    enum ElementType : int32_t
    {
        FLOAT = 0,
        FLOAT2 = 1,
        FLOAT3 = 2,
        FLOAT4 = 3,
        UBYTE4 = 4,
        DEC3N = 5,
        HALF = 6,
        HALF2 = 7,
        HALF3 = 8,
        HALF4 = 9,
        UDEC3 = 10,
        SHORT = 11,
        SHORT2 = 12,
        SHORT3 = 13,
        SHORT4 = 14,
        MAX_ELEMENT_TYPES = 15
    };

    // Takes ownership of annotations (may be null).
    VeVertexElement(ElementType type, const VeString& name, const VeString& semantic, VeAnnotationMap* annotations);
    virtual ~VeVertexElement();

    ElementType GetType() const { return type; }
    const VeString& GetName() const { return name; }
    const VeString& GetSemantic() const { return semantic; }
    VeAnnotationMap* GetAnnotations() const { return annotations; }

    // Bytes of one element of the type; 0 outside the table.
    static uint32_t GetElementSize(ElementType type);

private:
    VeVertexElement(const VeVertexElement&) = delete;
    VeVertexElement& operator=(const VeVertexElement&) = delete;

    ElementType type;
    VeString name;
    VeString semantic;
    VeAnnotationMap* annotations;
};

typedef VeArray<VeVertexElement*> VeVertexElementArray;

class VeVertexStreamDecl
{
public:
    // Takes ownership of the listed elements and of annotations.
    VeVertexStreamDecl(const VeString& name, const VeVertexElementArray& elements, VeAnnotationMap* annotations);
    virtual ~VeVertexStreamDecl();

    // Appends (and owns) the element.
    virtual void AddElement(VeVertexElement* element);
    // The sum of the element sizes, cached until the next AddElement.
    uint32_t GetStride();
    // The byte offset of element in a vertex: the sum of the sizes of the
    // elements before it. An element that is not in the declaration lies
    // past every one of them (the stride), so a reader that checks offset
    // plus size against the vertex size refuses it.
    uint32_t GetElementOffset(const VeVertexElement* element) const;
    // Appends every element with exactly this semantic, in declaration
    // order, to out (which is not cleared).
    void GetElementsBySemantic(const VeString& semantic, VeVertexElementArray& out) const;

    const VeString& GetName() const { return name; }
    const VeVertexElementArray& GetElements() const { return elements; }
    VeAnnotationMap* GetAnnotations() const { return annotations; }
    uint32_t GetOffset() const { return offset; }
    VeGPUVertexBuffer* GetBoundBuffer() const { return boundBuffer; }
    // The effect binds a buffer (not owned) and the byte offset of its first vertex.
    void SetBoundBuffer(VeGPUVertexBuffer* buffer, uint32_t byteOffset)
    {
        boundBuffer = buffer;
        offset = byteOffset;
    }

private:
    VeVertexStreamDecl(const VeVertexStreamDecl&) = delete;
    VeVertexStreamDecl& operator=(const VeVertexStreamDecl&) = delete;

    VeVertexElementArray elements;
    VeString name;
    VeAnnotationMap* annotations;
    uint32_t offset;
    VeGPUVertexBuffer* boundBuffer;
    uint32_t stride;
    bool strideValid;
};
