// The kit's reference-counted base and its 2D matrix.
#include <gtest/gtest.h>

#include "gfx_types.h"

namespace {

struct Tracked : GRefCounted
{
    explicit Tracked(int* deaths) : deaths(deaths) {}
    ~Tracked() override { ++*deaths; }
    int* deaths;
};

}  // namespace

TEST(GfxTypes, ReferenceCountStartsAtOneAndDeletesAtZero)
{
    int deaths = 0;
    GRefCounted* object = new Tracked(&deaths);
    EXPECT_EQ(object->GetRefCount(), 1);
    object->AddRef();
    object->Release();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(object->GetRefCount(), 1);
    object->Release();
    EXPECT_EQ(deaths, 1);
}

TEST(GfxTypes, MatrixPrependAppliesTheOtherFirst)
{
    GMatrix2D identity;
    float x, y;
    identity.Transform(3, 4, &x, &y);
    EXPECT_FLOAT_EQ(x, 3);
    EXPECT_FLOAT_EQ(y, 4);

    // scale then translate, against translate then scale.
    const GMatrix2D scale(2, 0, 0, 0, 3, 0);
    const GMatrix2D move(1, 0, 10, 0, 1, 20);
    GMatrix2D m = move;
    m.Prepend(scale);  // scale first, then move
    m.Transform(1, 1, &x, &y);
    EXPECT_FLOAT_EQ(x, 12);
    EXPECT_FLOAT_EQ(y, 23);
    m = scale;
    m.Prepend(move);  // move first, then scale
    m.Transform(1, 1, &x, &y);
    EXPECT_FLOAT_EQ(x, 22);
    EXPECT_FLOAT_EQ(y, 63);

    // A shear and a rotation by a quarter turn, against the product by hand.
    const GMatrix2D a(1, 2, 3, 4, 5, 6);
    const GMatrix2D b(0, -1, 7, 1, 0, -2);
    GMatrix2D ab = a;
    ab.Prepend(b);
    float bx, by;
    b.Transform(5, -3, &bx, &by);
    float ex, ey;
    a.Transform(bx, by, &ex, &ey);
    ab.Transform(5, -3, &x, &y);
    EXPECT_FLOAT_EQ(x, ex);
    EXPECT_FLOAT_EQ(y, ey);
}
