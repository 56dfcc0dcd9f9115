#pragma once
// The named scene object that the object manager creates, finds, reloads,
// warms and makes current while it draws: animated models, particle groups
// and particle systems. To drawing it adds a type, an update by time, string
// properties, a bounding box and sphere, frustum testing and bounding-volume
// drawing, and it hears of effect reloads.
//
// Objects are deleted through the VeEffectReloadListener destructor.

#include "EffectManager/VeEffectReloadListener.h"
#include "foundation/VeArray.h"
#include "foundation/VeBoundingVolume.h"
#include "foundation/VeFrustum.h"
#include "foundation/VeString.h"
#include "scene/VeDrawableObject.h"

class VeBoundingVolumeVisualizer;

// What VeObject::GetObjectType reports.
enum VeObjectType
{
    VE_OBJECT_ANIMATED_MODEL = 0,
    VE_OBJECT_PARTICLE_GROUP = 1,
    VE_OBJECT_PARTICLE_SYSTEM = 2
};

class VeObject : public VeDrawableObject, public VeEffectReloadListener
{
public:
    explicit VeObject(const VeString& name);
    // Stops being the object manager's current object (creating no manager)
    // and makes the Lua values that stand for it read as missing objects.
    ~VeObject() override;

    virtual VeObjectType GetObjectType() = 0;
    // Advances the object to the given time.
    virtual bool UpdateObject(double time) = 0;
    // Draws the bounding box with the visualizer's box, in white; the
    // sphere is not drawn.
    virtual void DrawBoundingVolumes(const VeBoundingVolumeVisualizer& visualizer) const;

    const VeString& GetName() const { return m_name; }
    // Appends; a property may be listed more than once.
    void AddProperty(const VeString& property) { m_properties.PushBack(property); }
    // Exact, case-sensitive match against the listed properties.
    bool HasProperty(const VeString& property) const;
    const VeStringArray& GetProperties() const { return m_properties; }

    const VeBoundingBox& GetBoundingBox() const { return m_boundingBox; }
    const VeBoundingSphere& GetBoundingSphere() const { return m_boundingSphere; }
    // The sphere rejects quickly; an object it does not reject is decided by
    // its box.
    bool IntersectsFrustum(const VeFrustum& frustum) const;

protected:
    // Takes the box and derives the sphere around it: the centre of the box
    // and half the length of its diagonal.
    void SetBoundingBox(const VeBoundingBox& box);
    void SetBoundingBox(const VePoint3& minCorner, const VePoint3& maxCorner);

private:
    VeObject(const VeObject&) = delete;
    VeObject& operator=(const VeObject&) = delete;

    VeStringArray m_properties;
    VeString m_name;
    // Not derived from each other until SetBoundingBox is called.
    VeBoundingBox m_boundingBox;
    VeBoundingSphere m_boundingSphere;
};
