#pragma once
// The placement of a particle system, emitter or action: a kind, a local
// matrix made of translation, rotation and scale, or an animation curve of
// matrices. Update gives the current matrix at a time and keeps the previous
// one, so that a moving emitter can hand its velocity to new particles.

#include <cstdint>

#include "foundation/VeCountedPtr.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeVector.h"

class VeAnimationCurve;

class VeTransform
{
public:
    enum Kind : int32_t
    {
        World = 0,
        // The camera-to-world matrix times the local matrix.
        Camera = 1,
        // The local matrix moved by the camera's position.
        WorldRotCamPos = 2,
        // The curve's matrix at the time times the local matrix.
        Animation = 3
    };

    VeTransform();
    // Rotation in radians about x, y and z; the shear is kept but not used.
    VeTransform(int32_t kind, const VeVector3& translation, const VeVector3& rotation, const VeVector3& scale,
                const VeVector3& shear);
    virtual ~VeTransform();

    int32_t GetKind() const { return m_kind; }

    // The parts; UpdateLocalMatrix makes them take effect.
    void SetTranslation(const VeVector3& translation) { m_translation = translation; }
    void SetRotation(const VeVector3& rotation) { m_rotation = rotation; }
    void SetScale(const VeVector3& scale) { m_scale = scale; }
    void SetShear(const VeVector3& shear) { m_shear = shear; }
    const VeVector3& GetTranslation() const { return m_translation; }
    const VeVector3& GetRotation() const { return m_rotation; }
    const VeVector3& GetScale() const { return m_scale; }
    const VeVector3& GetShear() const { return m_shear; }

    // local = T * Rz * Ry * Rx * S; the next Update starts a new history.
    void UpdateLocalMatrix();
    const VeMatrix4& GetLocalMatrix() const { return m_local; }

    // Makes the kind Animation with a matrix curve read at time + offset.
    // An empty handle or a curve of another type is refused with an error.
    bool SetAnimation(VeCountedPtr<VeAnimationCurve> curve, double timeOffset);
    const VeCountedPtr<VeAnimationCurve>& GetAnimation() const { return m_curve; }
    double GetTimeOffset() const { return m_timeOffset; }

    // Evaluates the transform at the time; a repeated time changes nothing.
    void Update(double time);
    const VeMatrix4& GetMatrix() const { return m_current; }
    const VeMatrix4& GetInverseMatrix() const { return m_currentInverse; }
    const VeMatrix4& GetPreviousMatrix() const { return m_previous; }
    // Update (time), then the motion of the translation since the update
    // before; zero after the first update.
    VeVector3 GetVelocity(double time);

private:
    int32_t m_kind;
    bool m_firstUpdate;
    VeMatrix4 m_local;
    VeMatrix4 m_localInverse;
    VeMatrix4 m_current;
    VeMatrix4 m_currentInverse;
    double m_lastTime;
    VeMatrix4 m_previous;
    VeMatrix4 m_previousInverse;
    double m_previousTime;
    VeCountedPtr<VeAnimationCurve> m_curve;
    double m_timeOffset;
    VeVector3 m_translation;
    VeVector3 m_rotation;
    VeVector3 m_scale;
    VeVector3 m_shear;
};
