/*
 * Turns the blocks of a particle file into particle systems. Begin calls make the object or a
 * sub-builder for it, parameters and transforms wait in pending members until an Add call attaches
 * them to the open block, and End calls hand the finished object to its owner. Emitters and
 * actions go to the current system's simulator, and the system itself goes to the group. Until
 * such a hand-over the builder owns the object, and it deletes an emitter, action or system that
 * the owner refuses. Keyframe data comes from curves looked up by name in the animation set.
 */
#include "ParticleSystem/VeParticleBuilder.h"

#include "EffectManager/VeEffectManager.h"
#include "ParticleSystem/VeActionBuilder.h"
#include "ParticleSystem/VeCPUBillboardParticleRenderer.h"
#include "ParticleSystem/VeCPUBillboardParticleSimulator.h"
#include "ParticleSystem/VeDomain.h"
#include "ParticleSystem/VeDomainBuilder.h"
#include "ParticleSystem/VeEmitter.h"
#include "ParticleSystem/VeEmitterBuilder.h"
#include "ParticleSystem/VeGPUBillboardParticleRenderer.h"
#include "ParticleSystem/VeGPUBillboardParticleSimulator.h"
#include "ParticleSystem/VeParameter.h"
#include "ParticleSystem/VeParticleAction.h"
#include "ParticleSystem/VeParticleGroup.h"
#include "ParticleSystem/VeParticleParser.h"
#include "ParticleSystem/VeParticleRenderer.h"
#include "ParticleSystem/VeParticleSimulator.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "ParticleSystem/VeTransform.h"
#include "foundation/VeLogManager.h"
#include "scene/VeAnimationSet.h"

namespace
{
// The emitter type words and the numbers the emitter builders know them by.
struct EmitterType
{
    const char* word;
    int32_t number;
};
// The list is closed: a word that is not in it leaves BeginEmitter's number at -1 and the emitter
// is refused.
const EmitterType kEmitterTypes[] = {{"Shape", 4}, {"Collision", 5}, {"Tail", 6}};

void LogError(const VeString& message, int line)
{
    VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, line);
}

// A sub-builder never deletes what it made: a block left unfinished goes
// with its builder, and the pointer is cleared.
void Discard(VeDomainBuilder*& builder)
{
    // The product is reached through the builder, so it has to be deleted before the builder is. A
    // null builder is accepted, which lets callers discard without a test.
    if (builder)
        delete builder->GetDomain();
    delete builder;
    builder = nullptr;
}

void Discard(VeEmitterBuilder*& builder)
{
    if (builder)
        delete builder->GetEmitter();
    delete builder;
    builder = nullptr;
}

void Discard(VeActionBuilder*& builder)
{
    if (builder)
        delete builder->GetAction();
    delete builder;
    builder = nullptr;
}
} // namespace

// The group is kept as a plain pointer and may be null, in which case EndParticleSystem fails and
// deletes the system. The count of begun systems starts at 0 because it doubles as the index into
// the texture map.
VeParticleBuilder::VeParticleBuilder(VeParticleGroup* group, VeCountedPtr<VeAnimationSet> animationSet,
                                     VeParticleTextureMap& textureMap, VeParticleBufferManager* bufferManager)
    : m_group(group), m_currentSystem(nullptr), m_actionBuilder(nullptr), m_emitterBuilder(nullptr),
      m_shapeBuilder(nullptr), m_channelCount(0), m_animationSet(animationSet), m_bufferManager(bufferManager),
      m_textureMap(textureMap), m_systemsBegun(0)
{
}

VeParticleBuilder::~VeParticleBuilder()
{
    // Items of blocks a stopped parse left open never reached their owners.
    Discard(m_shapeBuilder);
    Discard(m_emitterBuilder);
    Discard(m_actionBuilder);
    // This is null after a completed EndParticleSystem, so a system that the group took is not
    // deleted here.
    delete m_currentSystem;
    m_animationSet = VeCountedPtr<VeAnimationSet>();
}

// Writes to the engine log and returns false, so that a caller can refuse a misplaced call in one
// statement.
bool VeParticleBuilder::RefuseLogged(const char* message, int line)
{
    LogError(message, line);
    return false;
}

// Returns true although it reports an error. The property setters pass that on, so a bad name or
// value is reported without counting as a failure; they return false only when there is no system
// to set.
bool VeParticleBuilder::InvalidSystemParameter(const VeString& name)
{
    ReportParticleFileError("Invalid particle system parameter: " + name);
    return true;
}

bool VeParticleBuilder::BeginParticleSystem(const VeString& name, const VeString& type)
{
    if (IsSystemOpen())
    {
        ReportParticleFileError("Particle System build already in progress");
        return false;
    }
    VeParticleSystem* system = nullptr;
    if (type == "Billboard")
        system = new VeParticleSystem(name, VeParticleSystem::CPU_BILLBOARD,
                                      new VeCPUBillboardParticleSimulator(m_bufferManager),
                                      new VeCPUBillboardParticleRenderer());
    else if (type == "GPUBillboard")
        system = new VeParticleSystem(name, VeParticleSystem::GPU_BILLBOARD,
                                      new VeGPUBillboardParticleSimulator(m_bufferManager),
                                      new VeGPUBillboardParticleRenderer());
    else if (type == "PointSprite")
    {
        ReportParticleFileError("PointSprite particle systems not supported yet");
        return false;
    }
    else
    {
        ReportParticleFileError("Invalid ParticleSystem type: " + type);
        return false;
    }
    // The base class is told only after the type was accepted. A refused type returns earlier,
    // with neither the base state nor m_currentSystem changed.
    VeParticleBuilderBase::BeginParticleSystem(name, type);
    // A system a stopped parse left behind is not kept.
    delete m_currentSystem;
    m_currentSystem = system;
    // Texture slots are matched by position: the first system begun takes slot 0, the second slot
    // 1. A refused type does not advance the count, and a system without a slot gets no textures
    // from the map.
    if (const VeParticleTextureMap::Slot* slot = m_textureMap.GetSlot((uint32_t)m_systemsBegun))
        for (VeParticleTextureMap::Slot::ConstIterator it = slot->Begin(); it != slot->End(); ++it)
            system->GetRendererPtr()->AddTexture(it->name, it->texture);
    ++m_systemsBegun;
    return true;
}

bool VeParticleBuilder::SetParticleSystemProperty(const VeString& name, bool value)
{
    // Both tests are needed in the methods of this class: the base knows whether a block is open,
    // while the pointer shows whether there is an object to work on.
    if (!IsSystemOpen() || !m_currentSystem)
        return false;
    if (name.Compare("Enabled", false) == 0)
        m_currentSystem->SetEnabled(value);
    else if (name.Compare("UpdateWhenCulled", false) == 0)
        m_currentSystem->SetUpdateWhenCulled(value);
    else if (name.Compare("Sort", false) == 0)
        m_currentSystem->GetSimulatorPtr()->SetSort(value);
    else
        return InvalidSystemParameter(name);
    return true;
}

bool VeParticleBuilder::SetParticleSystemProperty(const VeString& name, int32_t value)
{
    if (!IsSystemOpen() || !m_currentSystem)
        return false;
    VeParticleSimulator* simulator = m_currentSystem->GetSimulatorPtr();
    // Values the simulator cannot run with are refused like unknown names.
    if (name.Compare("MaxParticles", false) == 0)
    {
        // A negative count would turn into a huge one in the cast, -1 becoming 4294967295. Zero is
        // let through.
        if (value < 0)
            return InvalidSystemParameter(name);
        simulator->SetMaxParticles((uint32_t)value);
    }
    else if (name.Compare("SimulationSkip", false) == 0)
    {
        // The range is tested before the cast, so the simulator sees only values from 1 to 16, and
        // it can still refuse one of those.
        if (value < 1 || value > 16 || !simulator->SetSimulationSkip((uint32_t)value))
            return InvalidSystemParameter(name);
    }
    else if (name.Compare("BoundingBoxSkip", false) == 0)
    {
        if (value < 1 || !simulator->SetBoundingBoxSkip((uint32_t)value))
            return InvalidSystemParameter(name);
    }
    else
        return InvalidSystemParameter(name);
    return true;
}

bool VeParticleBuilder::SetParticleSystemProperty(const VeString& name, float value)
{
    if (!IsSystemOpen() || !m_currentSystem)
        return false;
    if (name.Compare("WarmUp", false) == 0)
        m_currentSystem->GetSimulatorPtr()->SetWarmUpTime(value);
    else
        return InvalidSystemParameter(name);
    return true;
}

bool VeParticleBuilder::AddParticleSystemTransform()
{
    if (!IsSystemOpen() || !m_currentSystem)
        return false;
    // Ownership moves to the system, so the pending pointer is cleared and the next transform
    // block starts without one.
    m_currentSystem->SetTransform(m_pendingTransform);
    m_pendingTransform = nullptr;
    return true;
}

bool VeParticleBuilder::SetTextureTile(int32_t x, int32_t y)
{
    if (!IsSystemOpen() || !m_currentSystem)
        return false;
    m_currentSystem->GetRendererPtr()->SetTextureTiling((float)x, (float)y);
    return true;
}

bool VeParticleBuilder::EndParticleSystem()
{
    if (!IsSystemOpen() || !m_currentSystem)
    {
        ReportParticleFileError("Particle system build cannot end before it begins.");
        return false;
    }
    // The block is closed and m_currentSystem cleared before the group is asked. Whatever the
    // group answers, another system can begin and the destructor holds no second pointer to this
    // one.
    VeParticleBuilderBase::EndParticleSystem();
    VeParticleSystem* system = m_currentSystem;
    m_currentSystem = nullptr;
    if (!m_group || !m_group->AddParticleSystem(system))
    {
        // The group reported why; the system it did not take goes now.
        delete system;
        return false;
    }
    return true;
}

bool VeParticleBuilder::BeginTexture(const VeString& name)
{
    // Textures are accepted only inside a system block; the rest of the work is left to the base
    // class.
    if (!IsSystemOpen())
    {
        ReportParticleFileError("Invalid texture definition");
        return false;
    }
    return VeParticleBuilderBase::BeginTexture(name);
}

bool VeParticleBuilder::SetShader(const VeString& effectFileName)
{
    if (!IsSystemOpen() || !m_currentSystem)
        return false;
    // The effect is loaded before the system is touched, so a failed load leaves the system with
    // the effect it had.
    VeEffectPtr effect = VeEffectManager::GetRef()->LoadEffect(effectFileName, 0);
    if (!effect.IsValid())
    {
        ReportParticleFileError("Unable to load particle shader: " + effectFileName);
        return false;
    }
    m_currentSystem->SetEffect(effect);
    return true;
}

// Attaches to the pending parameter as many curves as BeginKeyFrameChannel has counted, so it must
// run while the parameter is still pending. Curves are named by owner path, channel index and
// kind: for the path "Smoke.Fountain.Rate" and the kind "emitterParam", the first is
// "Smoke.Fountain.Rate.0.emitterParam".
bool VeParticleBuilder::LoadKeyframeCurves(const VeString& ownerPath, const char* kind)
{
    // A parameter without keyframe channels needs no curves and no animation set.
    if (m_channelCount == 0)
        return true;
    if (!m_animationSet.IsValid())
    {
        // The count is cleared on the failing paths as well as on success; otherwise the next
        // parameter would look for this one's channels too.
        m_channelCount = 0;
        LogError("Adding animation curves to particle builder with no animation set.  This is probably a bug.",
                 __LINE__);
        return false;
    }
    for (int32_t i = 0; i < m_channelCount; ++i)
    {
        VeString curveName;
        curveName.Format("%s.%u.%s", ownerPath.GetText(), (unsigned)i, kind);
        VeCountedPtr<VeAnimationCurve> curve = m_animationSet->GetCurve(curveName);
        // Channels are appended in index order, which is the order the parameter later reads them
        // in. The first curve that is missing or refused ends the loading.
        if (!curve.IsValid() || !m_pendingParameter || !m_pendingParameter->AddKeyframeChannel(curve))
        {
            LogError("Error loading animation curve " + curveName, __LINE__);
            m_channelCount = 0;
            return false;
        }
    }
    m_channelCount = 0;
    return true;
}

bool VeParticleBuilder::AddEffectParameter(const VeString& name)
{
    if (!IsSystemOpen() || !m_currentSystem)
        return false;
    // A system-level parameter has no block name in its path: "Smoke" and "Tint" give
    // "Smoke.Tint.0.effectParam" for the first channel.
    if (!LoadKeyframeCurves(m_currentSystem->GetSystemName() + "." + name, "effectParam"))
        return false;
    // The pending pointer is cleared only once the renderer has accepted the parameter. After a
    // refusal it is still pending and not deleted here.
    if (m_pendingParameter && m_currentSystem->GetRendererPtr()->AddEffectParameter(name, m_pendingParameter))
    {
        m_pendingParameter = nullptr;
        return true;
    }
    ReportParticleFileError("Error adding effect parameter: " + name);
    return false;
}

bool VeParticleBuilder::BeginEmitter(const VeString& name, const VeString& type)
{
    if (!IsSystemOpen() || !m_currentSystem)
        return RefuseLogged("Can't add emitter", __LINE__);
    // The base is told before the type is looked up, so an unknown type can leave an emitter block
    // open without a builder. The emitter methods below therefore test for both.
    VeParticleBuilderBase::BeginEmitter(name, type);
    int32_t number = -1;
    for (const EmitterType& known : kEmitterTypes)
        if (type.Compare(known.word, false) == 0)
            number = known.number;
    if (number < 0)
    {
        ReportParticleFileError("Unknown emitter type: " + type);
        return false;
    }
    // A builder is still here only if an earlier emitter block never reached its end; its emitter
    // has no other owner and goes with it.
    Discard(m_emitterBuilder);
    m_emitterBuilder = CreateEmitterBuilder(number);
    if (!m_emitterBuilder)
        return false;
    // Kept beside the emitter because the curve names of its parameters and of its transform are
    // built from it.
    m_emitterName = name;
    m_emitterBuilder->GetEmitter()->SetName(name);
    return true;
}

// The overloads differ only in the value's type. Names are not checked here: the emitter builder
// decides, and its answer is returned unchanged.
bool VeParticleBuilder::SetEmitterProperty(const VeString& name, const VeString& value)
{
    if (!IsEmitterOpen() || !m_emitterBuilder)
        return RefuseLogged("Can't add emitter parameter", __LINE__);
    return m_emitterBuilder->SetProperty(name, value);
}

bool VeParticleBuilder::SetEmitterProperty(const VeString& name, int32_t value)
{
    if (!IsEmitterOpen() || !m_emitterBuilder)
        return RefuseLogged("Can't add emitter parameter", __LINE__);
    return m_emitterBuilder->SetProperty(name, value);
}

bool VeParticleBuilder::SetEmitterProperty(const VeString& name, float value)
{
    if (!IsEmitterOpen() || !m_emitterBuilder)
        return RefuseLogged("Can't add emitter parameter", __LINE__);
    return m_emitterBuilder->SetProperty(name, value);
}

bool VeParticleBuilder::SetEmitterProperty(const VeString& name, bool value)
{
    if (!IsEmitterOpen() || !m_emitterBuilder)
        return RefuseLogged("Can't add emitter parameter", __LINE__);
    return m_emitterBuilder->SetProperty(name, value);
}

bool VeParticleBuilder::AddEmitterParameter(const VeString& name)
{
    if (!IsEmitterOpen() || !m_emitterBuilder)
        return RefuseLogged("Can't add emitter parameter", __LINE__);
    // The curves have to be loaded before the parameter is taken out of m_pendingParameter, since
    // that is where they are attached.
    if (!LoadKeyframeCurves(m_currentSystem->GetSystemName() + "." + m_emitterName + "." + name, "emitterParam"))
        return false;
    VeParameter* parameter = m_pendingParameter;
    // From here the local pointer is the owner. SetParameter takes the parameter over when it
    // returns true; otherwise it is deleted below, where a null pointer does no harm.
    m_pendingParameter = nullptr;
    if (parameter && m_emitterBuilder->SetParameter(name, parameter))
        return true;
    delete parameter;
    return false;
}

bool VeParticleBuilder::AddEmitterTransform()
{
    if (!IsEmitterOpen() || !m_emitterBuilder)
        return RefuseLogged("Can't add emitter transform", __LINE__);
    VeTransform* transform = m_pendingTransform;
    m_pendingTransform = nullptr;
    // The emitter builder is given a reference, not ownership, so the transform is deleted whether
    // or not it was accepted.
    const bool accepted = transform && m_emitterBuilder->SetTransform(*transform);
    delete transform;
    return accepted;
}

bool VeParticleBuilder::AddEmitterShape()
{
    if (!IsEmitterOpen() || !m_emitterBuilder || !m_shapeBuilder)
        return RefuseLogged("Can't add emitter shape", __LINE__);
    // The domain is fetched first because it outlives its builder. The shape builder is used up
    // even if the emitter refuses the domain, so a shape can be attached only once.
    VeDomain* domain = m_shapeBuilder->GetDomain();
    delete m_shapeBuilder;
    m_shapeBuilder = nullptr;
    if (m_emitterBuilder->SetDomain(domain))
        return true;
    delete domain;
    return false;
}

bool VeParticleBuilder::EndEmitter()
{
    if (!IsEmitterOpen() || !m_emitterBuilder)
        return RefuseLogged("Can't end emitter", __LINE__);
    // The block is closed and its builder removed before the simulator is asked, so a refused
    // emitter leaves nothing half open. The simulator owns the emitter once AddEmitter returns
    // true.
    VeParticleBuilderBase::EndEmitter();
    VeEmitter* emitter = m_emitterBuilder->GetEmitter();
    delete m_emitterBuilder;
    m_emitterBuilder = nullptr;
    if (!m_currentSystem->GetSimulatorPtr()->AddEmitter(emitter))
    {
        delete emitter;
        return false;
    }
    return true;
}

bool VeParticleBuilder::BeginAction(const VeString& name, const VeString& type)
{
    if (!IsSystemOpen() || !m_currentSystem)
        return RefuseLogged("Can't add action", __LINE__);
    VeParticleBuilderBase::BeginAction(name, type);
    // As with emitters, the base already counts the block as begun, and an action left from an
    // unfinished block is dropped. The type word goes straight to CreateActionBuilder, whose null
    // result means that no builder could be made.
    Discard(m_actionBuilder);
    m_actionBuilder = CreateActionBuilder(type);
    if (!m_actionBuilder)
    {
        VeString message;
        message.Format("Error adding %s action: %s", type.GetText(), name.GetText());
        ReportParticleFileError(message);
        return false;
    }
    // Used later for the curve names of the action's parameters and transform.
    m_actionName = name;
    m_actionBuilder->GetAction()->SetName(name);
    return true;
}

// The action overloads follow the same pattern as the emitter ones: they check that the block is
// open, then return the action builder's own answer.
bool VeParticleBuilder::SetActionProperty(const VeString& name, const VeString& value)
{
    if (!IsActionOpen() || !m_actionBuilder)
        return RefuseLogged("Can't add action parameter", __LINE__);
    return m_actionBuilder->SetProperty(name, value);
}

bool VeParticleBuilder::SetActionProperty(const VeString& name, int32_t value)
{
    if (!IsActionOpen() || !m_actionBuilder)
        return RefuseLogged("Can't add action parameter", __LINE__);
    return m_actionBuilder->SetProperty(name, value);
}

bool VeParticleBuilder::SetActionProperty(const VeString& name, float value)
{
    if (!IsActionOpen() || !m_actionBuilder)
        return RefuseLogged("Can't add action parameter", __LINE__);
    return m_actionBuilder->SetProperty(name, value);
}

bool VeParticleBuilder::SetActionProperty(const VeString& name, bool value)
{
    if (!IsActionOpen() || !m_actionBuilder)
        return RefuseLogged("Can't add action parameter", __LINE__);
    return m_actionBuilder->SetProperty(name, value);
}

bool VeParticleBuilder::AddActionParameter(const VeString& name)
{
    if (!IsActionOpen() || !m_actionBuilder)
        return RefuseLogged("Can't add action parameter", __LINE__);
    // Same order as for emitters: curves first, while the parameter is pending. The path uses the
    // action's name, as in "Smoke.Wind.Accel.0.actionParam".
    if (!LoadKeyframeCurves(m_currentSystem->GetSystemName() + "." + m_actionName + "." + name, "actionParam"))
        return false;
    VeParameter* parameter = m_pendingParameter;
    m_pendingParameter = nullptr;
    if (parameter && m_actionBuilder->SetParameter(name, parameter))
        return true;
    delete parameter;
    return false;
}

bool VeParticleBuilder::AddActionTransform()
{
    if (!IsActionOpen() || !m_actionBuilder)
        return RefuseLogged("Can't add action transform", __LINE__);
    VeTransform* transform = m_pendingTransform;
    m_pendingTransform = nullptr;
    // Unlike the emitter's version this passes the pointer itself, so an accepted transform
    // belongs to the action's side and is deleted here only after a refusal.
    if (transform && m_actionBuilder->SetTransform(transform))
        return true;
    delete transform;
    return false;
}

bool VeParticleBuilder::AddActionShape()
{
    // The shape builder is shared with emitters, so the shape finished last belongs to whichever
    // block claims it first. A missing shape is refused with the same message as a missing action.
    if (!IsActionOpen() || !m_actionBuilder || !m_shapeBuilder)
        return RefuseLogged("Can't add action shape", __LINE__);
    VeDomain* domain = m_shapeBuilder->GetDomain();
    delete m_shapeBuilder;
    m_shapeBuilder = nullptr;
    if (m_actionBuilder->SetShape(domain))
        return true;
    delete domain;
    return false;
}

bool VeParticleBuilder::EndAction()
{
    if (!IsActionOpen() || !m_actionBuilder)
        return RefuseLogged("Can't end action", __LINE__);
    // The action passes to the simulator only when its block ends. The simulator keeps actions in
    // the order added, so the order of the blocks in the file decides the order in which they act
    // on a particle.
    VeParticleBuilderBase::EndAction();
    VeParticleAction* action = m_actionBuilder->GetAction();
    delete m_actionBuilder;
    m_actionBuilder = nullptr;
    if (!m_currentSystem->GetSimulatorPtr()->AddAction(action))
    {
        delete action;
        return false;
    }
    return true;
}

bool VeParticleBuilder::BeginKeyFrameChannel()
{
    // Only counts. The channel's curve is looked up later by this index, when LoadKeyframeCurves
    // runs for the parameter.
    ++m_channelCount;
    return true;
}

bool VeParticleBuilder::EndKeyFrameChannel()
{
    return true;
}

// The key's time and value are ignored, because the curve of that name in the animation set
// supplies them.
bool VeParticleBuilder::AddKeyFrame(float, float)
{
    return true;
}

// Binds an animation curve to the pending transform, so it must come between the start of the
// transform block and the Add call that takes the transform away. The two string arguments are not
// used.
bool VeParticleBuilder::SetTransformAnimation(const VeString&, const VeString&, float timeOffset)
{
    if (!IsTransformOpen() || !m_pendingTransform || !m_currentSystem)
        return false;
    if (!m_animationSet.IsValid())
    {
        ReportParticleFileError("Missing animation curve for transform");
        return false;
    }
    // The name follows the innermost open block: "Smoke.Wind.transform" inside the action Wind,
    // "Smoke.Fountain.transform" inside the emitter Fountain and "Smoke.transform" directly in the
    // system. There is one curve per transform, so no channel index.
    VeString curveName;
    if (IsActionOpen())
        curveName.Format("%s.%s.transform", m_currentSystem->GetSystemName().GetText(), m_actionName.GetText());
    else if (IsEmitterOpen())
        curveName.Format("%s.%s.transform", m_currentSystem->GetSystemName().GetText(), m_emitterName.GetText());
    else
        curveName.Format("%s.transform", m_currentSystem->GetSystemName().GetText());
    VeCountedPtr<VeAnimationCurve> curve = m_animationSet->GetCurve(curveName);
    // On failure the transform stays pending without this animation, and the caller is told by the
    // false result.
    if (!curve.IsValid() || !m_pendingTransform->SetAnimation(curve, timeOffset))
    {
        ReportParticleFileError("Error loading curve: " + curveName);
        return false;
    }
    return true;
}

bool VeParticleBuilder::BeginShape(const VeString& type)
{
    if (!VeParticleBuilderBase::BeginShape(type))
        return false;
    VeDomainBuilder* builder = CreateDomainBuilder(type);
    if (!builder)
    {
        ReportParticleFileError("Unknown shape type: " + type);
        return false;
    }
    // The old shape is dropped only after the new builder exists, so an unknown type leaves an
    // earlier unclaimed shape in place.
    Discard(m_shapeBuilder);
    m_shapeBuilder = builder;
    return true;
}

bool VeParticleBuilder::SetShapeProperty(const VeString& name, float value)
{
    // Refused without a log entry here, unlike the emitter and action setters.
    if (!IsShapeOpen() || !m_shapeBuilder)
        return false;
    return m_shapeBuilder->SetProperty(name, value);
}

bool VeParticleBuilder::SetShapeProperty(const VeString& name, bool value)
{
    if (!IsShapeOpen() || !m_shapeBuilder)
        return false;
    return m_shapeBuilder->SetProperty(name, value);
}

bool VeParticleBuilder::SetShapeProperty(const VeString& name, const VeVector4& value)
{
    if (!IsShapeOpen() || !m_shapeBuilder)
        return false;
    // Shape vectors have three components, so w is dropped.
    return m_shapeBuilder->SetProperty(name, VeVector3(value.x, value.y, value.z));
}

bool VeParticleBuilder::EndShape()
{
    // The shape builder is kept after the block ends, because its domain is still to be claimed by
    // AddEmitterShape or AddActionShape.
    return VeParticleBuilderBase::EndShape();
}
