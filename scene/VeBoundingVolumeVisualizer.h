#pragma once
// Draws bounding boxes and spheres with a wireframe box and sphere of its
// own. Scene objects use the two shapes directly to draw their own volumes.

#include "foundation/VeBoundingVolume.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeVector.h"

class VeBox;
class VeSphere;

class VeBoundingVolumeVisualizer
{
public:
    // Makes the box and the sphere, both in wireframe mode.
    VeBoundingVolumeVisualizer();
    virtual ~VeBoundingVolumeVisualizer();

    // Each sets the colour and the transform of its shape, then draws it.
    void DrawBoundingBox(const VeBoundingBox& box, const VeVector3& colour) const;
    void DrawTransformedBoundingBox(const VeBoundingBox& box, const VeMatrix4& transform,
                                    const VeVector3& colour) const;
    void DrawBoundingSphere(const VeBoundingSphere& sphere, const VeVector3& colour) const;

    VeBox* GetBox() const { return m_box; }
    VeSphere* GetSphere() const { return m_sphere; }

private:
    VeBoundingVolumeVisualizer(const VeBoundingVolumeVisualizer&) = delete;
    VeBoundingVolumeVisualizer& operator=(const VeBoundingVolumeVisualizer&) = delete;

    VeBox* m_box;
    VeSphere* m_sphere;
};
