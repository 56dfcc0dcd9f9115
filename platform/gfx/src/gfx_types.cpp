/*
 * Combines and applies 2D affine maps held as two rows; a product acts on a point with its
 * right-hand matrix first.
 */
#include "gfx_types.h"

GMatrix2D& GMatrix2D::Prepend(const GMatrix2D& o)
{
    // Later lines still need the old elements.
    const GMatrix2D t = *this;
    m00 = t.m00 * o.m00 + t.m01 * o.m10;
    m01 = t.m00 * o.m01 + t.m01 * o.m11;
    m02 = t.m00 * o.m02 + t.m01 * o.m12 + t.m02;
    m10 = t.m10 * o.m00 + t.m11 * o.m10;
    m11 = t.m10 * o.m01 + t.m11 * o.m11;
    m12 = t.m10 * o.m02 + t.m11 * o.m12 + t.m12;
    return *this;
}

void GMatrix2D::Transform(float x, float y, float* outX, float* outY) const
{
    const float tx = m00 * x + m01 * y + m02;
    const float ty = m10 * x + m11 * y + m12;
    *outX = tx;
    *outY = ty;
}
