#pragma once
// The streams, in order, that feed a pass's input assembler or receive its
// stream output. The declarations belong to the effect; one declaration may
// appear in several maps and positions.

#include <cstdint>

#include "EffectManager/VeVertexStreamDecl.h"
#include "foundation/VeArray.h"
#include "foundation/VeString.h"

class VeStreamMap
{
public:
    // Takes ownership of annotations (may be null).
    explicit VeStreamMap(VeAnnotationMap* annotations);
    virtual ~VeStreamMap();

    void AddStream(const VeString& streamName, VeVertexStreamDecl* decl);
    uint32_t GetNumStreams() const { return streamNames.GetCount(); }
    // Null, and an empty name, past the end.
    VeVertexStreamDecl* GetStreamDecl(uint32_t index) const;
    VeString GetStreamName(uint32_t index) const;
    VeAnnotationMap* GetAnnotations() const { return annotations; }

private:
    VeStreamMap(const VeStreamMap&) = delete;
    VeStreamMap& operator=(const VeStreamMap&) = delete;

    VeStringArray streamNames;
    VeArray<VeVertexStreamDecl*> streams;
    VeAnnotationMap* annotations;
};
