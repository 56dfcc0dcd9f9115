/*
 * Applies named settings from a particle file to an emitter. The base builder looks names up in a
 * table and handles the enabled flag and the particle attributes; the shape builder tries the base
 * first, then its own names, and logs whatever is left. CreateEmitterBuilder chooses the builder
 * by type number, and the shape builder creates its emitter on construction.
 */
#include "ParticleSystem/VeEmitterBuilder.h"

#include "ParticleSystem/VeDomain.h"
#include "ParticleSystem/VeDomainEmitter.h"
#include "ParticleSystem/VeParameter.h"
#include "ParticleSystem/VeParticleSimulator.h"
#include "foundation/VeLogManager.h"

namespace
{

typedef VeParticleSimulator S;

enum ValueKind
{
    BOOLEAN,
    INTEGER,
    PARAMETER
};

// Ties a name to the type of value it accepts and, for a parameter, to the attribute slot it
// fills; -1 means no slot.
struct NameEntry
{
    const char* name;
    ValueKind kind;
    int32_t attribute;
};

const NameEntry kEmitterNames[] = {
    {"Enabled", BOOLEAN, -1},           {"Rotation", PARAMETER, S::ROTATION}, {"Velocity", PARAMETER, S::VELOCITY},
    {"Color", PARAMETER, S::COLOR},     {"LifeTime", PARAMETER, S::LIFETIME}, {"Size", PARAMETER, S::SIZE},
    {"TexFrame", PARAMETER, S::TEX_FRAME},
};

// Ignores case and returns a pointer into the static table, so the caller must not delete it.
const NameEntry* Find(const VeString& name)
{
    for (const NameEntry& entry : kEmitterNames)
        if (name.Compare(entry.name, false) == 0)
            return &entry;
    return nullptr;
}

bool Is(const VeString& name, const char* word)
{
    return name.Compare(word, false) == 0;
}

}  // namespace

bool VeEmitterBuilder::SetProperty(const VeString&, const VeString&)
{
    return false;
}

bool VeEmitterBuilder::SetProperty(const VeString&, int32_t)
{
    return false;
}

bool VeEmitterBuilder::SetProperty(const VeString&, float)
{
    return false;
}

bool VeEmitterBuilder::SetProperty(const VeString& name, bool value)
{
    const NameEntry* entry = Find(name);
    VeEmitter* emitter = GetEmitter();
    // The kind is checked as well as the name, so a boolean given for Velocity is refused although
    // the name is known.
    if (!entry || entry->kind != BOOLEAN || !emitter)
        return false;
    emitter->SetEnabled(value);
    return true;
}

bool VeEmitterBuilder::SetParameter(const VeString& name, VeParameter* parameter)
{
    const NameEntry* entry = Find(name);
    VeEmitter* emitter = GetEmitter();
    // Ruling out negative attributes keeps -1 from becoming a huge index in the cast below.
    if (!entry || entry->kind != PARAMETER || entry->attribute < 0 || !emitter)
        return false;
    return emitter->GetAttributes().Set((uint32_t)entry->attribute, parameter);
}

VeDomainEmitterBuilder::VeDomainEmitterBuilder() : m_emitter(new VeDomainEmitter) {}

// Returns false so that callers can log and refuse in one statement.
bool VeDomainEmitterBuilder::Unknown(const VeString& name)
{
    VeLogManager::GetRef()->Log("Unknown shape emitter parameter: " + name, VE_LOG_ERROR, __FILE__, __LINE__);
    return false;
}

bool VeDomainEmitterBuilder::SetProperty(const VeString& name, const VeString&)
{
    return Unknown(name);
}

bool VeDomainEmitterBuilder::SetProperty(const VeString& name, int32_t value)
{
    if (!Is(name, "MaxParticles"))
        return Unknown(name);
    m_emitter->SetMaxParticles(value);
    return true;
}

bool VeDomainEmitterBuilder::SetProperty(const VeString& name, float)
{
    return Unknown(name);
}

bool VeDomainEmitterBuilder::SetProperty(const VeString& name, bool value)
{
    // The base refuses without a message, so the log entry is added here, and only when the base
    // fails.
    return VeEmitterBuilder::SetProperty(name, value) || Unknown(name);
}

bool VeDomainEmitterBuilder::SetParameter(const VeString& name, VeParameter* parameter)
{
    // A refusal by the base does not end the search, since it does not know the two names below. A
    // table name whose parameter is refused also falls through and is logged as unknown.
    if (VeEmitterBuilder::SetParameter(name, parameter))
        return true;
    // A null parameter is refused by the emitter and gives false without the unknown-name message.
    if (Is(name, "EmissionRate"))
        return m_emitter->SetEmissionRate(parameter);
    if (Is(name, "AddEmitterVelocity"))
        return m_emitter->SetAddEmitterVelocity(parameter);
    return Unknown(name);
}

bool VeDomainEmitterBuilder::SetTransform(VeTransform& transform)
{
    // The emitter assigns the transform to its own member.
    m_emitter->SetTransform(transform);
    return true;
}

bool VeDomainEmitterBuilder::SetDomain(VeDomain* domain)
{
    // Ownership passes to the emitter, which deletes any different domain it held before.
    m_emitter->SetDomain(domain);
    return true;
}

VeEmitter* VeDomainEmitterBuilder::GetEmitter()
{
    return m_emitter;
}

VeEmitterBuilder* CreateEmitterBuilder(int32_t typeNumber)
{
    // Only type number 4 is accepted; any other is logged and gives null, which the caller must
    // check.
    if (typeNumber == VeEmitter::SHAPE)
        return new VeDomainEmitterBuilder;
    VeLogManager::GetRef()->Log("Unsupported emitter type", VE_LOG_ERROR, __FILE__, __LINE__);
    return nullptr;
}
