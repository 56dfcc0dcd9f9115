/*
 * Turns an effect's request for bone data into a call on whatever object is being drawn. Update
 * fetches the current object from the manager, the kind picks the frame and the form, and the
 * object's type then decides who fills the caller's buffer. Drawing code has to set the current
 * object first; a false result means the request was not served.
 */
#include "scene/VeObjectUpdateHandler.h"

#include "ParticleSystem/VeParticleGroup.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "foundation/VeLogManager.h"
#include "scene/VeAnimatedModel.h"
#include "scene/VeObjectManager.h"

namespace
{

void LogError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

} // namespace

bool VeObjectUpdateHandler::Update(void* buffer, uint32_t byteSize)
{
    VeObject* object = VeObjectManager::GetPtr()->GetCurrentObject();
    if (!object)
    {
        LogError("Unable to handle object-related app-update.  No object is set in the object manager.", __LINE__);
        return false;
    }
    // The 4x3 kinds share a case with the plain ones because the layout is taken from is4x3 and
    // not from the kind.
    switch (kind)
    {
    case BONES:
    case BONES_4X3:
        return WriteBones(buffer, byteSize, false, is4x3, object);
    case LAST_FRAME_BONES:
    case LAST_FRAME_BONES_4X3:
        return WriteBones(buffer, byteSize, true, is4x3, object);
    case BONES_INVERSE_TRANSPOSE:
        return WriteInverseTransposeBones(buffer, byteSize, false, object);
    case LAST_FRAME_BONES_INVERSE_TRANSPOSE:
        return WriteInverseTransposeBones(buffer, byteSize, true, object);
    default:
        return false;
    }
}

bool VeObjectUpdateHandler::WriteBones(void* buffer, uint32_t byteSize, bool lastFrame, bool use4x3,
                                       VeObject* object) const
{
    if (object->GetObjectType() == VE_OBJECT_ANIMATED_MODEL)
        return static_cast<VeAnimatedModel*>(object)->UpdateBoneVariable(buffer, byteSize, lastFrame, false, use4x3);
    if (object->GetObjectType() == VE_OBJECT_PARTICLE_GROUP)
    {
        // The last-frame kinds read the same transform.
        VeParticleSystem* system = static_cast<VeParticleGroup*>(object)->GetCurrentSystem();
        // A group with no current system fails without a log line, unlike an unsupported object
        // type.
        return system ? system->CopyParticleTransform(buffer, byteSize, use4x3) : false;
    }
    LogError("Unsupported object type for bone app-update.", __LINE__);
    return false;
}

// There is no 4x3 form here, so false is passed for it, and particle groups are refused with an
// error.
bool VeObjectUpdateHandler::WriteInverseTransposeBones(void* buffer, uint32_t byteSize, bool lastFrame,
                                                       VeObject* object) const
{
    if (object->GetObjectType() == VE_OBJECT_ANIMATED_MODEL)
        return static_cast<VeAnimatedModel*>(object)->UpdateBoneVariable(buffer, byteSize, lastFrame, true, false);
    LogError("Unsupported object type for bone app-update.", __LINE__);
    return false;
}
