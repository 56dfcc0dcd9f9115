/*
 * Checks the nesting of blocks as a particle file is parsed, with one open flag per block kind,
 * and builds the parameter and transform being described. Begin calls test that an enclosing block
 * is open and raise their flag, the setters inside answer with that flag, and End calls lower it;
 * a false return means the call came at the wrong place or named an unknown kind. Most setters
 * ignore their arguments here, so a derived builder must override them to use the values. Finished
 * parameters and transforms wait in a pending pointer until they are taken over, replaced or
 * deleted with the builder.
 */
#include "ParticleSystem/VeParticleBuilderBase.h"

#include <cmath>

#include "ParticleSystem/VeParameter.h"
#include "ParticleSystem/VeParticleParser.h"
#include "ParticleSystem/VeTransform.h"
#include "foundation/VeLogManager.h"

namespace
{

struct KindWord
{
    const char* word;
    int32_t kind;
};

// Words a file may use for a parameter's type. A new kind needs a row here, or BeginParameter logs
// an error and refuses it.
const KindWord kParameterKinds[] = {
    {"Fixed", VeParameter::Fixed},
    {"Random", VeParameter::Random},
    {"NonUniformRandom", VeParameter::NonUniformRandom},
    {"KeyFrame", VeParameter::KeyFrame},
    {"KeyFramedNonUniformRandom", VeParameter::KeyFramedNonUniformRandom},
};

const KindWord kTransformKinds[] = {
    {"World", VeTransform::World},
    {"Camera", VeTransform::Camera},
    {"WorldRotCamPos", VeTransform::WorldRotCamPos},
    {"Animation", VeTransform::Animation},
};

// The kind of the word (case ignored), or -1.
template <size_t N>
int32_t FindKind(const KindWord (&table)[N], const VeString& word)
{
    // The whole word must match, so "keyframe" finds KeyFrame but never KeyFramedNonUniformRandom,
    // and the order of the rows does not matter.
    for (const KindWord& entry : table)
        if (word.Compare(entry.word, false) == 0)
            return entry.kind;
    // Callers test for a negative result, so no kind in the tables may itself be negative.
    return -1;
}

}  // namespace

// With all flags down, nothing but the two path setters and BeginParticleSystem can succeed at
// first. The null pointers let the destructor and the first Begin calls delete without a check.
VeParticleBuilderBase::VeParticleBuilderBase()
    : m_pendingParameter(nullptr),
      m_pendingTransform(nullptr),
      m_systemOpen(false),
      m_textureOpen(false),
      m_emitterOpen(false),
      m_actionOpen(false),
      m_transformOpen(false),
      m_parameterOpen(false),
      m_keyFrameChannelOpen(false),
      m_shapeOpen(false)
{
}

// Frees what was never taken over. Code that takes a pending object must set the pointer to null,
// or the object is deleted a second time here or at the next Begin call.
VeParticleBuilderBase::~VeParticleBuilderBase()
{
    delete m_pendingParameter;
    delete m_pendingTransform;
}

// The paths belong to no block, so they are accepted at any time, and a later call replaces the
// earlier path.
bool VeParticleBuilderBase::SetTexturePath(const VeString& path)
{
    m_texturePath = path;
    return true;
}

bool VeParticleBuilderBase::SetObjectPath(const VeString& path)
{
    m_objectPath = path;
    return true;
}

bool VeParticleBuilderBase::BeginParticleSystem(const VeString&, const VeString&)
{
    // Systems do not nest: a second begin is refused and the first system stays open.
    if (m_systemOpen)
        return false;
    m_systemOpen = true;
    return true;
}

bool VeParticleBuilderBase::SetParticleSystemProperty(const VeString&, float)
{
    return m_systemOpen;
}

bool VeParticleBuilderBase::SetParticleSystemProperty(const VeString&, int32_t)
{
    return m_systemOpen;
}

bool VeParticleBuilderBase::SetParticleSystemProperty(const VeString&, bool)
{
    return m_systemOpen;
}

bool VeParticleBuilderBase::AddParticleSystemTransform()
{
    return m_systemOpen;
}

bool VeParticleBuilderBase::SetTextureTile(int32_t, int32_t)
{
    return m_systemOpen;
}

// Lowers the system flag alone; the flags of inner blocks change only through their own End calls.
bool VeParticleBuilderBase::EndParticleSystem()
{
    if (!m_systemOpen)
        return false;
    m_systemOpen = false;
    return true;
}

bool VeParticleBuilderBase::BeginTexture(const VeString&)
{
    if (!m_systemOpen)
        return false;
    m_textureOpen = true;
    return true;
}

bool VeParticleBuilderBase::AddTextureFile(const VeString&, const VeString&)
{
    return m_textureOpen;
}

bool VeParticleBuilderBase::EndTexture()
{
    if (!m_textureOpen)
        return false;
    m_textureOpen = false;
    return true;
}

bool VeParticleBuilderBase::SetShader(const VeString&)
{
    return m_systemOpen;
}

bool VeParticleBuilderBase::AddEffectParameter(const VeString&)
{
    return m_systemOpen;
}

bool VeParticleBuilderBase::BeginAction(const VeString&, const VeString&)
{
    if (!m_systemOpen)
        return false;
    m_actionOpen = true;
    return true;
}

bool VeParticleBuilderBase::SetActionProperty(const VeString&, const VeString&)
{
    return m_actionOpen;
}

bool VeParticleBuilderBase::SetActionProperty(const VeString&, int32_t)
{
    return m_actionOpen;
}

bool VeParticleBuilderBase::SetActionProperty(const VeString&, float)
{
    return m_actionOpen;
}

bool VeParticleBuilderBase::SetActionProperty(const VeString&, bool)
{
    return m_actionOpen;
}

bool VeParticleBuilderBase::AddActionParameter(const VeString&)
{
    return m_actionOpen;
}

bool VeParticleBuilderBase::AddActionTransform()
{
    return m_actionOpen;
}

bool VeParticleBuilderBase::AddActionShape()
{
    return m_actionOpen;
}

bool VeParticleBuilderBase::EndAction()
{
    if (!m_actionOpen)
        return false;
    m_actionOpen = false;
    return true;
}

// A parameter may sit in an action, an emitter or directly in a system.
bool VeParticleBuilderBase::BeginParameter(const VeString& type)
{
    if (!m_actionOpen && !m_emitterOpen && !m_systemOpen)
        return false;
    // The word is looked up before anything is changed, so an unknown type leaves the earlier
    // pending parameter and the open flag as they were.
    const int32_t kind = FindKind(kParameterKinds, type);
    if (kind < 0)
    {
        VeLogManager::GetRef()->Log("Unknown particle parameter type", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    // A parameter nobody took over is not kept.
    delete m_pendingParameter;
    m_pendingParameter = new VeParameter(kind);
    m_parameterOpen = true;
    return true;
}

bool VeParticleBuilderBase::SetFixedParameterValue(const VeVector4& value)
{
    // The flag alone is not enough, since the pointer is null once the parameter has been taken
    // over. The kind is not compared with the setter used.
    if (!m_parameterOpen || !m_pendingParameter)
        return false;
    m_pendingParameter->SetValue(value);
    return true;
}

bool VeParticleBuilderBase::SetRandomParameterValues(const VeVector4& centre, const VeVector4& range)
{
    if (!m_parameterOpen || !m_pendingParameter)
        return false;
    // The centre goes into the same value a fixed parameter uses; only the range is extra.
    m_pendingParameter->SetValue(centre);
    m_pendingParameter->SetRange(range);
    return true;
}

bool VeParticleBuilderBase::SetNonUniformRandomParameterValues(const VeVector4& lower, const VeVector4& upper,
                                                               const VeVector4& exponent)
{
    if (!m_parameterOpen || !m_pendingParameter)
        return false;
    // Parameters draw such exponents uniformly; the file is still accepted.
    for (float e : {exponent.x, exponent.y, exponent.z, exponent.w})
    {
        // The tolerance lets tiny negatives pass as zero: -0.000005 gives no warning, -0.5 does.
        if (e < 0.0f && std::fabs(e) >= 0.00001f)
        {
            ReportParticleFileWarning("Negative exponent in NonUniformRandom parameter; values are drawn uniformly");
            // One warning covers the call, however many of the four components are negative.
            break;
        }
    }
    m_pendingParameter->SetLower(lower);
    m_pendingParameter->SetUpper(upper);
    m_pendingParameter->SetExponent(exponent);
    return true;
}

// Channels nest inside a parameter, and the key frames inside a channel. Only the order of calls
// is checked here; the times and values are not stored.
bool VeParticleBuilderBase::BeginKeyFrameChannel()
{
    if (!m_parameterOpen)
        return false;
    m_keyFrameChannelOpen = true;
    return true;
}

bool VeParticleBuilderBase::EndKeyFrameChannel()
{
    if (!m_keyFrameChannelOpen)
        return false;
    m_keyFrameChannelOpen = false;
    return true;
}

bool VeParticleBuilderBase::AddKeyFrame(float, float)
{
    return m_keyFrameChannelOpen;
}

// The finished parameter stays in the pending pointer, so an Add...Parameter call that follows can
// still pick it up.
bool VeParticleBuilderBase::EndParameter()
{
    if (!m_parameterOpen)
        return false;
    m_parameterOpen = false;
    return true;
}

bool VeParticleBuilderBase::BeginTransform(const VeString& type)
{
    if (!m_emitterOpen && !m_actionOpen && !m_systemOpen)
        return false;
    const int32_t kind = FindKind(kTransformKinds, type);
    if (kind < 0)
    {
        VeString message = "Unknown particle transform type: ";
        message += type;
        VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    delete m_pendingTransform;
    // Starts from zero vectors and a scale of one, which stand for each part the file leaves out.
    m_pendingTransform =
        new VeTransform(kind, VeVector3::ZERO, VeVector3::ZERO, VeVector3(1.0f, 1.0f, 1.0f), VeVector3::ZERO);
    m_transformOpen = true;
    return true;
}

// Shared body of the four part setters, which pass the VeTransform setter to call as a member
// pointer.
bool VeParticleBuilderBase::SetTransformPart(void (VeTransform::*set)(const VeVector3&), const VeVector3& value)
{
    if (!m_transformOpen || !m_pendingTransform)
        return false;
    (m_pendingTransform->*set)(value);
    // The matrix is rebuilt after each part, so it is up to date whichever part comes last or is
    // missing.
    m_pendingTransform->UpdateLocalMatrix();
    return true;
}

bool VeParticleBuilderBase::SetTransformTranslation(const VeVector3& translation)
{
    return SetTransformPart(&VeTransform::SetTranslation, translation);
}

bool VeParticleBuilderBase::SetTransformRotation(const VeVector3& rotation)
{
    return SetTransformPart(&VeTransform::SetRotation, rotation);
}

bool VeParticleBuilderBase::SetTransformScale(const VeVector3& scale)
{
    return SetTransformPart(&VeTransform::SetScale, scale);
}

bool VeParticleBuilderBase::SetTransformShear(const VeVector3& shear)
{
    return SetTransformPart(&VeTransform::SetShear, shear);
}

// Accepted only while a transform is open; the transform itself is not changed here.
bool VeParticleBuilderBase::SetTransformAnimation(const VeString&, const VeString&, float)
{
    return m_transformOpen;
}

// Like EndParameter, this closes the block but keeps the object pending for whoever adds it.
bool VeParticleBuilderBase::EndTransform()
{
    if (!m_transformOpen)
        return false;
    m_transformOpen = false;
    return true;
}

bool VeParticleBuilderBase::BeginEmitter(const VeString&, const VeString&)
{
    if (!m_systemOpen)
        return false;
    m_emitterOpen = true;
    return true;
}

bool VeParticleBuilderBase::SetEmitterProperty(const VeString&, const VeString&)
{
    return m_emitterOpen;
}

bool VeParticleBuilderBase::SetEmitterProperty(const VeString&, int32_t)
{
    return m_emitterOpen;
}

bool VeParticleBuilderBase::SetEmitterProperty(const VeString&, float)
{
    return m_emitterOpen;
}

bool VeParticleBuilderBase::SetEmitterProperty(const VeString&, bool)
{
    return m_emitterOpen;
}

bool VeParticleBuilderBase::AddEmitterParameter(const VeString&)
{
    return m_emitterOpen;
}

bool VeParticleBuilderBase::AddEmitterTransform()
{
    return m_emitterOpen;
}

bool VeParticleBuilderBase::AddEmitterShape()
{
    return m_emitterOpen;
}

bool VeParticleBuilderBase::EndEmitter()
{
    if (!m_emitterOpen)
        return false;
    m_emitterOpen = false;
    return true;
}

bool VeParticleBuilderBase::BeginShape(const VeString&)
{
    // An open system is not enough here, unlike for parameters and transforms: a shape needs an
    // action or emitter around it.
    if (!m_actionOpen && !m_emitterOpen)
        return false;
    m_shapeOpen = true;
    return true;
}

bool VeParticleBuilderBase::SetShapeProperty(const VeString&, float)
{
    return m_shapeOpen;
}

bool VeParticleBuilderBase::SetShapeProperty(const VeString&, bool)
{
    return m_shapeOpen;
}

bool VeParticleBuilderBase::SetShapeProperty(const VeString&, const VeVector4&)
{
    return m_shapeOpen;
}

bool VeParticleBuilderBase::EndShape()
{
    if (!m_shapeOpen)
        return false;
    m_shapeOpen = false;
    return true;
}

bool VeParticleBuilderBase::SetKeyFrameTexSize(int32_t, int32_t)
{
    // Depends on the open system, not on a key-frame channel.
    return m_systemOpen;
}
