#pragma once
// Action builders answer the lines of a particle file's Action block. A
// builder makes its action when it is constructed and hands it out through
// GetAction; it never deletes it. Every message goes through the particle
// file's error report, naming the archive and the line. Names are compared
// without regard to case.

#include <cstdint>

#include "foundation/VeString.h"

class VeAttribAnimAction;
class VeConstAccelAction;
class VeDampingAction;
class VeDomain;
class VeParameter;
class VeParticleAction;
class VeTransform;
class VeWanderAction;

class VeActionBuilder
{
public:
    virtual ~VeActionBuilder() {}

    // The base reports "Invalid action parameter: <name>" for text, integer
    // and float values and for parameters, and refuses them.
    virtual bool SetProperty(const VeString& name, const VeString& value);
    virtual bool SetProperty(const VeString& name, int32_t value);
    virtual bool SetProperty(const VeString& name, float value);
    // "Enabled" sets the action's flag; other names are refused silently.
    virtual bool SetProperty(const VeString& name, bool value);
    // On acceptance the action owns the parameter; on refusal the caller
    // keeps it.
    virtual bool SetParameter(const VeString& name, VeParameter* parameter);
    // Actions take neither; the caller keeps what it passed.
    virtual bool SetTransform(VeTransform* transform);
    virtual bool SetShape(VeDomain* shape);
    virtual VeParticleAction* GetAction() = 0;

protected:
    VeActionBuilder() {}
    // Reports the message followed by the name; false.
    static bool Refuse(const char* message, const VeString& name);

private:
    VeActionBuilder(const VeActionBuilder&) = delete;
    VeActionBuilder& operator=(const VeActionBuilder&) = delete;
};

// "Accel".
class VeConstAccelActionBuilder : public VeActionBuilder
{
public:
    VeConstAccelActionBuilder();
    using VeActionBuilder::SetProperty;
    bool SetParameter(const VeString& name, VeParameter* parameter) override;
    VeParticleAction* GetAction() override;

private:
    VeConstAccelAction* m_action;
};

// "Magnitude".
class VeWanderActionBuilder : public VeActionBuilder
{
public:
    VeWanderActionBuilder();
    using VeActionBuilder::SetProperty;
    bool SetParameter(const VeString& name, VeParameter* parameter) override;
    VeParticleAction* GetAction() override;

private:
    VeWanderAction* m_action;
};

// "Coefficient" and "Threshold", written as floats or integers.
class VeDampingActionBuilder : public VeActionBuilder
{
public:
    VeDampingActionBuilder();
    using VeActionBuilder::SetProperty;
    bool SetProperty(const VeString& name, int32_t value) override;
    bool SetProperty(const VeString& name, float value) override;
    VeParticleAction* GetAction() override;

private:
    VeDampingAction* m_action;
};

// Rotation, Velocity, Color, LifeTime, Size and TexFrame.
class VeAttribAnimActionBuilder : public VeActionBuilder
{
public:
    VeAttribAnimActionBuilder();
    using VeActionBuilder::SetProperty;
    bool SetParameter(const VeString& name, VeParameter* parameter) override;
    VeParticleAction* GetAction() override;

private:
    VeAttribAnimAction* m_action;
};

// The builder for the type word (ConstAccel, Wander, Damping, AttribAnim);
// any other word reports "Unsupported particle action type: <word>" and
// gives null.
VeActionBuilder* CreateActionBuilder(const VeString& typeWord);
