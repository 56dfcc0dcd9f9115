#pragma once
// The parse target of the particle-file grammar. Every construct of a file
// calls one of these operations; false refuses it and ends the parse. The
// base keeps which blocks are open, makes the pending parameter and the
// pending transform, and answers everything else from the open blocks alone.
// The particle builder derives from it and makes the particle systems.

#include <cstdint>

#include "foundation/VeString.h"
#include "foundation/VeVector.h"

class VeParameter;
class VeTransform;

class VeParticleBuilderBase
{
public:
    VeParticleBuilderBase();
    // Deletes a pending parameter and transform that were never taken over.
    virtual ~VeParticleBuilderBase();

    // The paths are kept and never read; the parser ignores the result.
    virtual bool SetTexturePath(const VeString& path);
    virtual bool SetObjectPath(const VeString& path);

    virtual bool BeginParticleSystem(const VeString& name, const VeString& type);
    virtual bool SetParticleSystemProperty(const VeString& name, float value);
    virtual bool SetParticleSystemProperty(const VeString& name, int32_t value);
    virtual bool SetParticleSystemProperty(const VeString& name, bool value);
    virtual bool AddParticleSystemTransform();
    virtual bool SetTextureTile(int32_t x, int32_t y);
    virtual bool EndParticleSystem();

    virtual bool BeginTexture(const VeString& name);
    virtual bool AddTextureFile(const VeString& slotName, const VeString& fileName);
    virtual bool EndTexture();

    virtual bool SetShader(const VeString& effectFileName);
    virtual bool AddEffectParameter(const VeString& name);

    virtual bool BeginAction(const VeString& name, const VeString& type);
    // The text form is reached by no construct of the file language.
    virtual bool SetActionProperty(const VeString& name, const VeString& value);
    virtual bool SetActionProperty(const VeString& name, int32_t value);
    virtual bool SetActionProperty(const VeString& name, float value);
    virtual bool SetActionProperty(const VeString& name, bool value);
    virtual bool AddActionParameter(const VeString& name);
    virtual bool AddActionTransform();
    virtual bool AddActionShape();
    virtual bool EndAction();

    // Words compared without case: Fixed, Random, NonUniformRandom, KeyFrame,
    // KeyFramedNonUniformRandom.
    virtual bool BeginParameter(const VeString& type);
    virtual bool SetFixedParameterValue(const VeVector4& value);
    virtual bool SetRandomParameterValues(const VeVector4& centre, const VeVector4& range);
    virtual bool SetNonUniformRandomParameterValues(const VeVector4& lower, const VeVector4& upper,
                                                    const VeVector4& exponent);
    virtual bool BeginKeyFrameChannel();
    virtual bool EndKeyFrameChannel();
    virtual bool AddKeyFrame(float time, float value);
    virtual bool EndParameter();

    // Words compared without case: World, Camera, WorldRotCamPos, Animation.
    virtual bool BeginTransform(const VeString& type);
    virtual bool SetTransformTranslation(const VeVector3& translation);
    virtual bool SetTransformRotation(const VeVector3& rotation);
    virtual bool SetTransformScale(const VeVector3& scale);
    virtual bool SetTransformShear(const VeVector3& shear);
    virtual bool SetTransformAnimation(const VeString& curveName, const VeString& secondName, float timeOffset);
    virtual bool EndTransform();

    virtual bool BeginEmitter(const VeString& name, const VeString& type);
    // The text form is reached by no construct of the file language.
    virtual bool SetEmitterProperty(const VeString& name, const VeString& value);
    virtual bool SetEmitterProperty(const VeString& name, int32_t value);
    virtual bool SetEmitterProperty(const VeString& name, float value);
    virtual bool SetEmitterProperty(const VeString& name, bool value);
    virtual bool AddEmitterParameter(const VeString& name);
    virtual bool AddEmitterTransform();
    virtual bool AddEmitterShape();
    virtual bool EndEmitter();

    virtual bool BeginShape(const VeString& type);
    virtual bool SetShapeProperty(const VeString& name, float value);
    virtual bool SetShapeProperty(const VeString& name, bool value);
    virtual bool SetShapeProperty(const VeString& name, const VeVector4& value);
    virtual bool EndShape();

    virtual bool SetKeyFrameTexSize(int32_t width, int32_t height);

    // The open blocks.
    bool IsSystemOpen() const { return m_systemOpen; }
    bool IsTextureOpen() const { return m_textureOpen; }
    bool IsEmitterOpen() const { return m_emitterOpen; }
    bool IsActionOpen() const { return m_actionOpen; }
    bool IsTransformOpen() const { return m_transformOpen; }
    bool IsParameterOpen() const { return m_parameterOpen; }
    bool IsKeyFrameChannelOpen() const { return m_keyFrameChannelOpen; }
    bool IsShapeOpen() const { return m_shapeOpen; }

    // The pending objects (null when none); the derived builder takes them
    // over by clearing the pointer.
    VeParameter* GetPendingParameter() const { return m_pendingParameter; }
    VeTransform* GetPendingTransform() const { return m_pendingTransform; }
    const VeString& GetTexturePath() const { return m_texturePath; }
    const VeString& GetObjectPath() const { return m_objectPath; }

protected:
    VeParameter* m_pendingParameter;
    VeTransform* m_pendingTransform;
    bool m_systemOpen;
    bool m_textureOpen;
    bool m_emitterOpen;
    bool m_actionOpen;
    bool m_transformOpen;
    bool m_parameterOpen;
    bool m_keyFrameChannelOpen;
    bool m_shapeOpen;
    VeString m_texturePath;
    VeString m_objectPath;

private:
    VeParticleBuilderBase(const VeParticleBuilderBase&) = delete;
    VeParticleBuilderBase& operator=(const VeParticleBuilderBase&) = delete;

    // Stores one of the pending transform's parts and rebuilds its matrix.
    bool SetTransformPart(void (VeTransform::*set)(const VeVector3&), const VeVector3& value);
};
