// Vertex elements, stream declarations and stream maps.

#include <gtest/gtest.h>

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeStreamMap.h"
#include "EffectManager/VeVertexStreamDecl.h"

namespace {

typedef VeVertexElement E;

// Three elements of 12, 8 and 4 bytes, so a stride of 24. The caller deletes the declaration. Some
// elements carry annotations and some null, so both kinds are built and destroyed.
VeVertexStreamDecl* MakeDecl()
{
    VeVertexElementArray elements;
    elements.PushBack(new E(E::FLOAT3, "pos", "POSITION", nullptr));
    elements.PushBack(new E(E::FLOAT2, "uv", "TEXCOORD", new VeAnnotationMap));
    elements.PushBack(new E(E::UBYTE4, "colour", "COLOR", nullptr));
    return new VeVertexStreamDecl("Vertices", elements, new VeAnnotationMap);
}

}  // namespace

TEST(VertexStreams, StrideIsTheCachedSumOfTheElementSizes)
{
    // Indexed by the enum's value, so a new element type needs its size at the matching position.
    // Value 15, past the last entry, must give 0.
    const uint32_t sizes[] = {4, 8, 12, 16, 4, 4, 2, 4, 6, 8, 4, 2, 4, 6, 8};
    for (int t = 0; t < E::MAX_ELEMENT_TYPES; ++t)
        EXPECT_EQ(E::GetElementSize(E::ElementType(t)), sizes[t]) << t;
    EXPECT_EQ(E::GetElementSize(E::ElementType(15)), 0u);

    VeVertexStreamDecl* decl = MakeDecl();
    EXPECT_EQ(decl->GetStride(), 24u);
    // The stride was already read, so this checks that adding an element refreshes the cached
    // value: 24 + 4 = 28.
    decl->AddElement(new E(E::HALF2, "uv2", "TEXCOORD", nullptr));
    EXPECT_EQ(decl->GetStride(), 28u);
    EXPECT_EQ(decl->GetOffset(), 0u);
    EXPECT_EQ(decl->GetBoundBuffer(), nullptr);
    delete decl;

    VeVertexStreamDecl empty("Empty", VeVertexElementArray(), nullptr);
    EXPECT_EQ(empty.GetStride(), 0u);
}

TEST(VertexStreams, AnElementsOffsetIsTheSizeOfTheElementsBeforeIt)
{
    VeVertexStreamDecl* decl = MakeDecl();
    decl->AddElement(new E(E::SHORT3, "extra", "TEXCOORD", nullptr));
    const VeVertexElementArray& elements = decl->GetElements();
    const uint32_t offsets[] = {0, 12, 20, 24};
    for (uint32_t i = 0; i < elements.GetCount(); ++i)
        EXPECT_EQ(decl->GetElementOffset(elements[i]), offsets[i]) << i;
    // An element that is not in the declaration, like null, matches nothing, so the sizes of all
    // four add up: 24 + 6 = 30.
    E stranger(E::FLOAT, "stranger", "POSITION", nullptr);
    EXPECT_EQ(decl->GetElementOffset(&stranger), decl->GetStride()) << "past every element";
    EXPECT_EQ(decl->GetElementOffset(nullptr), 30u);
    delete decl;
}

TEST(VertexStreams, ElementsBySemanticAppendInDeclarationOrder)
{
    VeVertexStreamDecl* decl = MakeDecl();
    decl->AddElement(new E(E::HALF2, "uv2", "TEXCOORD", nullptr));
    // Put into the output first, to show that the search appends and does not clear what is there.
    E held(E::FLOAT, "held", "TEXCOORD", nullptr);
    VeVertexElementArray out;
    out.PushBack(&held);
    decl->GetElementsBySemantic("TEXCOORD", out);
    ASSERT_EQ(out.GetCount(), 3u);
    EXPECT_EQ(out[0], &held);
    EXPECT_STREQ(out[1]->GetName().GetText(), "uv");
    EXPECT_STREQ(out[2]->GetName().GetText(), "uv2");
    // Semantics are compared with case, so this finds nothing and the output keeps its three
    // entries.
    decl->GetElementsBySemantic("texcoord", out);
    EXPECT_EQ(out.GetCount(), 3u);
    delete decl;
}

TEST(VertexStreams, StreamMapIndicesAndOwnership)
{
    VeVertexStreamDecl* decl = MakeDecl();
    VeStreamMap* map = new VeStreamMap(new VeAnnotationMap);
    map->AddStream("Vertices", decl);
    // One declaration may appear under two names, each with its own index.
    map->AddStream("Again", decl);
    EXPECT_EQ(map->GetNumStreams(), 2u);
    EXPECT_EQ(map->GetStreamDecl(1), decl);
    EXPECT_STREQ(map->GetStreamName(1).GetText(), "Again");
    EXPECT_EQ(map->GetStreamDecl(2), nullptr);
    EXPECT_TRUE(map->GetStreamName(2).IsEmpty());
    // The largest index would turn into -1 in a signed comparison, so it is tried as well as the
    // first one past the end.
    EXPECT_TRUE(map->GetStreamName(0xFFFFFFFFu).IsEmpty());
    // The map does not own its declarations.
    delete map;
    EXPECT_EQ(decl->GetStride(), 24u);
    delete decl;
}
