/*
 * Turns the names and values of an action block into settings on a particle action.
 * CreateActionBuilder picks a builder by type word, the builder's constructor makes the matching
 * action, and later calls pass values to it until GetAction hands it over. Derived builders
 * override just the calls their action understands; the rest fall through to the base, which
 * refuses them or, for the Enabled flag, handles them for all types.
 */
#include "ParticleSystem/VeActionBuilder.h"

#include "ParticleSystem/VeParticleActions.h"
#include "ParticleSystem/VeParticleParser.h"

namespace
{

typedef VeParticleSimulator S;

bool Is(const VeString& name, const char* word)
{
    return name.Compare(word, false) == 0;
}

}  // namespace

bool VeActionBuilder::Refuse(const char* message, const VeString& name)
{
    // Returning false here lets callers report and refuse in a single return statement.
    ReportParticleFileError(message + name);
    return false;
}

bool VeActionBuilder::SetProperty(const VeString& name, const VeString&)
{
    return Refuse("Invalid action parameter: ", name);
}

bool VeActionBuilder::SetProperty(const VeString& name, int32_t)
{
    return Refuse("Invalid action parameter: ", name);
}

bool VeActionBuilder::SetProperty(const VeString& name, float)
{
    return Refuse("Invalid action parameter: ", name);
}

bool VeActionBuilder::SetProperty(const VeString& name, bool value)
{
    if (!Is(name, "Enabled"))
        return false;
    // GetAction is virtual, so the base sets the flag on whichever action the derived builder
    // made.
    GetAction()->SetEnabled(value);
    return true;
}

bool VeActionBuilder::SetParameter(const VeString& name, VeParameter*)
{
    return Refuse("Invalid action parameter: ", name);
}

bool VeActionBuilder::SetTransform(VeTransform*)
{
    ReportParticleFileError("Action doesn't expect a transform");
    return false;
}

bool VeActionBuilder::SetShape(VeDomain*)
{
    ReportParticleFileError("Action doesn't expect a shape");
    return false;
}

VeConstAccelActionBuilder::VeConstAccelActionBuilder() : m_action(new VeConstAccelAction) {}

bool VeConstAccelActionBuilder::SetParameter(const VeString& name, VeParameter* parameter)
{
    // The name is tested first, so the setter never sees a parameter meant for something else. A
    // wrong name and a parameter the setter rejects end in the same message.
    if (!Is(name, "Accel") || !m_action->SetAccel(parameter))
        return Refuse("Invalid ConstAccel action parameter: ", name);
    return true;
}

VeParticleAction* VeConstAccelActionBuilder::GetAction()
{
    return m_action;
}

VeWanderActionBuilder::VeWanderActionBuilder() : m_action(new VeWanderAction) {}

bool VeWanderActionBuilder::SetParameter(const VeString& name, VeParameter* parameter)
{
    if (!Is(name, "Magnitude") || !m_action->SetMagnitude(parameter))
        return Refuse("Invalid Wander action parameter: ", name);
    return true;
}

VeParticleAction* VeWanderActionBuilder::GetAction()
{
    return m_action;
}

VeDampingActionBuilder::VeDampingActionBuilder() : m_action(new VeDampingAction) {}

bool VeDampingActionBuilder::SetProperty(const VeString& name, int32_t value)
{
    // The cast selects the float overload; without it this function would call itself forever. An
    // integer 2 is stored as 2.0.
    return SetProperty(name, (float)value);
}

bool VeDampingActionBuilder::SetProperty(const VeString& name, float value)
{
    if (Is(name, "Coefficient"))
        m_action->SetCoefficient(value);
    else if (Is(name, "Threshold"))
        m_action->SetThreshold(value);
    else
        return Refuse("Invalid Damping action parameter: ", name);
    return true;
}

VeParticleAction* VeDampingActionBuilder::GetAction()
{
    return m_action;
}

VeAttribAnimActionBuilder::VeAttribAnimActionBuilder() : m_action(new VeAttribAnimAction) {}

bool VeAttribAnimActionBuilder::SetParameter(const VeString& name, VeParameter* parameter)
{
    // Maps file words to simulator attributes; a further animated attribute needs just one more
    // row here, provided the action's entries accept it.
    static const struct
    {
        const char* name;
        uint32_t attribute;
    } kAttributes[] = {{"Rotation", S::ROTATION}, {"Velocity", S::VELOCITY}, {"Color", S::COLOR},
                       {"LifeTime", S::LIFETIME}, {"Size", S::SIZE},         {"TexFrame", S::TEX_FRAME}};
    // A matching name ends the search. If Set rejects the parameter, the false from Refuse becomes
    // the result, so each failure is reported once.
    for (const auto& entry : kAttributes)
        if (Is(name, entry.name))
            return m_action->GetEntries().Set(entry.attribute, parameter) ||
                   Refuse("Invalid AttribAnim action parameter: ", name);
    return Refuse("Invalid AttribAnim action parameter: ", name);
}

VeParticleAction* VeAttribAnimActionBuilder::GetAction()
{
    return m_action;
}

// Each call allocates a new builder for the caller. Deleting the builder leaves its action alive,
// so fetch the action first.
VeActionBuilder* CreateActionBuilder(const VeString& typeWord)
{
    if (Is(typeWord, "ConstAccel"))
        return new VeConstAccelActionBuilder;
    if (Is(typeWord, "Wander"))
        return new VeWanderActionBuilder;
    if (Is(typeWord, "Damping"))
        return new VeDampingActionBuilder;
    if (Is(typeWord, "AttribAnim"))
        return new VeAttribAnimActionBuilder;
    ReportParticleFileError("Unsupported particle action type: " + typeWord);
    return nullptr;
}
