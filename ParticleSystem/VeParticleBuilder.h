#pragma once
// The parse target that turns a particle file into the particle systems of
// one group. Each system block makes a system with its simulator and
// renderer; emitters, shapes and actions come from their sub-builders, and
// key-framed values and animated transforms from the group's animation set.
// Whatever is still being built when the builder is deleted is deleted with
// it.

#include <cstdint>

#include "ParticleSystem/VeParticleBuilderBase.h"
#include "foundation/VeCountedPtr.h"

class VeActionBuilder;
class VeAnimationSet;
class VeDomainBuilder;
class VeEmitterBuilder;
class VeParameter;
class VeParticleBufferManager;
class VeParticleGroup;
class VeParticleSystem;
class VeParticleTextureMap;

class VeParticleBuilder : public VeParticleBuilderBase
{
public:
    VeParticleBuilder(VeParticleGroup* group, VeCountedPtr<VeAnimationSet> animationSet,
                      VeParticleTextureMap& textureMap, VeParticleBufferManager* bufferManager);
    ~VeParticleBuilder() override;

    bool BeginParticleSystem(const VeString& name, const VeString& type) override;
    bool SetParticleSystemProperty(const VeString& name, float value) override;
    bool SetParticleSystemProperty(const VeString& name, int32_t value) override;
    bool SetParticleSystemProperty(const VeString& name, bool value) override;
    bool AddParticleSystemTransform() override;
    bool SetTextureTile(int32_t x, int32_t y) override;
    bool EndParticleSystem() override;

    bool BeginTexture(const VeString& name) override;

    bool SetShader(const VeString& effectFileName) override;
    bool AddEffectParameter(const VeString& name) override;

    bool BeginAction(const VeString& name, const VeString& type) override;
    bool SetActionProperty(const VeString& name, const VeString& value) override;
    bool SetActionProperty(const VeString& name, int32_t value) override;
    bool SetActionProperty(const VeString& name, float value) override;
    bool SetActionProperty(const VeString& name, bool value) override;
    bool AddActionParameter(const VeString& name) override;
    bool AddActionTransform() override;
    bool AddActionShape() override;
    bool EndAction() override;

    bool BeginKeyFrameChannel() override;
    bool EndKeyFrameChannel() override;
    bool AddKeyFrame(float time, float value) override;

    bool SetTransformAnimation(const VeString& curveName, const VeString& secondName, float timeOffset) override;

    bool BeginEmitter(const VeString& name, const VeString& type) override;
    bool SetEmitterProperty(const VeString& name, const VeString& value) override;
    bool SetEmitterProperty(const VeString& name, int32_t value) override;
    bool SetEmitterProperty(const VeString& name, float value) override;
    bool SetEmitterProperty(const VeString& name, bool value) override;
    bool AddEmitterParameter(const VeString& name) override;
    bool AddEmitterTransform() override;
    bool AddEmitterShape() override;
    bool EndEmitter() override;

    bool BeginShape(const VeString& type) override;
    bool SetShapeProperty(const VeString& name, float value) override;
    bool SetShapeProperty(const VeString& name, bool value) override;
    bool SetShapeProperty(const VeString& name, const VeVector4& value) override;
    bool EndShape() override;

    VeParticleSystem* GetCurrentSystem() const { return m_currentSystem; }
    uint32_t GetSystemsBegun() const { return m_systemsBegun; }

private:
    // Adds the curves of the pending parameter's counted channels.
    bool LoadKeyframeCurves(const VeString& ownerPath, const char* kind);
    bool RefuseLogged(const char* message, int line);
    bool InvalidSystemParameter(const VeString& name);

    VeParticleGroup* m_group;
    VeParticleSystem* m_currentSystem;
    VeActionBuilder* m_actionBuilder;
    VeEmitterBuilder* m_emitterBuilder;
    VeDomainBuilder* m_shapeBuilder;
    int32_t m_channelCount;
    VeCountedPtr<VeAnimationSet> m_animationSet;
    VeParticleBufferManager* m_bufferManager;
    VeParticleTextureMap& m_textureMap;
    int32_t m_systemsBegun;
    // The names of the open emitter and action blocks.
    VeString m_emitterName;
    VeString m_actionName;
};
