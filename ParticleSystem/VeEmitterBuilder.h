#pragma once
// Emitter builders answer the property and parameter lines of a particle
// file's Emitter block. A builder makes its emitter when it is constructed
// and hands it out through GetEmitter; it never deletes it. Names are
// compared without regard to case.

#include <cstdint>

#include "foundation/VeString.h"

class VeDomain;
class VeDomainEmitter;
class VeEmitter;
class VeParameter;
class VeTransform;

class VeEmitterBuilder
{
public:
    virtual ~VeEmitterBuilder() {}

    // The base refuses the text, integer and float forms without a message.
    virtual bool SetProperty(const VeString& name, const VeString& value);
    virtual bool SetProperty(const VeString& name, int32_t value);
    virtual bool SetProperty(const VeString& name, float value);
    // "Enabled" sets the emitter's flag; other names are refused silently.
    virtual bool SetProperty(const VeString& name, bool value);
    // A parameter of the emitter's attribute table (Rotation, Velocity,
    // Color, LifeTime, Size, TexFrame) replaces the entry's parameter and
    // enables it. On acceptance the emitter owns the parameter; on refusal
    // the caller keeps it.
    virtual bool SetParameter(const VeString& name, VeParameter* parameter);
    virtual bool SetTransform(VeTransform& transform) = 0;
    virtual bool SetDomain(VeDomain* domain) = 0;
    virtual VeEmitter* GetEmitter() = 0;

protected:
    VeEmitterBuilder() {}

private:
    VeEmitterBuilder(const VeEmitterBuilder&) = delete;
    VeEmitterBuilder& operator=(const VeEmitterBuilder&) = delete;
};

// Builds a shape emitter; every line it does not know is logged as
// "Unknown shape emitter parameter: <name>" and refused.
class VeDomainEmitterBuilder : public VeEmitterBuilder
{
public:
    VeDomainEmitterBuilder();

    bool SetProperty(const VeString& name, const VeString& value) override;
    // "MaxParticles".
    bool SetProperty(const VeString& name, int32_t value) override;
    bool SetProperty(const VeString& name, float value) override;
    bool SetProperty(const VeString& name, bool value) override;
    // The attribute table, then "EmissionRate" and "AddEmitterVelocity".
    bool SetParameter(const VeString& name, VeParameter* parameter) override;
    // The emitter's transform becomes a copy; the curve is shared.
    bool SetTransform(VeTransform& transform) override;
    // The emitter takes the domain, deleting the one it had.
    bool SetDomain(VeDomain* domain) override;
    VeEmitter* GetEmitter() override;

private:
    bool Unknown(const VeString& name);

    VeDomainEmitter* m_emitter;
};

// 4 (Shape) gives a shape emitter builder; any other number logs
// "Unsupported emitter type" and gives null.
VeEmitterBuilder* CreateEmitterBuilder(int32_t typeNumber);
