/*
 * Copies camera data into an effect parameter's buffer. Update first finds the camera, by name or
 * as the active one, then checks the buffer size for its kind and writes; matrices that must be
 * computed go through WriteDerivedMatrix. Failures to find a camera or fit the buffer are logged
 * and return false before anything is written, so the buffer keeps its old contents.
 */
#include "scene/VeCameraUpdateHandler.h"

#include <cstring>

#include "foundation/VeLogManager.h"
#include "foundation/VeMatrix4.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"

namespace
{

// The error paths stay out of line, so that an update that succeeds runs
// without their set-up.
__attribute__((noinline, cold)) bool Fail(const char* message, int line)
{
    // The line comes from the caller, so the log points at the check that failed and not at this
    // helper.
    VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, line);
    return false;
}

__attribute__((noinline, cold)) bool FailMissingCamera(const VeString& name, int line)
{
    VeLogManager::GetRef()->Log("Cannot find camera named: " + name, VE_LOG_ERROR, __FILE__, line);
    return false;
}

inline void WriteMatrix(void* buffer, const VeMatrix4& m)
{
    m.GetAsArray(static_cast<float*>(buffer));
}

} // namespace

const VeMatrix4& VeTextureBiasMatrix()
{
    // Built once, on the first call. Clip-space (-1, 1) gives u = 0.5 * -1 + 0.5 = 0 and v = -0.5
    // * 1 + 0.5 = 0; (1, -1) gives (1, 1). The offsets sit in column 3, so they are scaled by w
    // and still hold after the divide by w.
    static const VeMatrix4 t = [] {
        VeMatrix4 m = VeMatrix4::IDENTITY;
        m.Set(0, 0, 0.5f);
        m.Set(0, 3, 0.5f);
        m.Set(1, 1, -0.5f);
        m.Set(1, 3, 0.5f);
        return m;
    }();
    return t;
}

bool VeCameraUpdateHandler::Update(void* buffer, uint32_t byteSize)
{
    // A handler kept by a parameter after the camera manager went finds no
    // camera; it makes no new manager.
    VeCameraManager* cameras = VeCameraManager::HasInstance() ? VeCameraManager::GetPtr() : nullptr;
    VeCamera* camera;
    // A named camera that is missing fails the update; there is no fallback to the active camera.
    if (named)
    {
        camera = cameras ? cameras->GetCameraByName(cameraName) : nullptr;
        if (!camera)
            return FailMissingCamera(cameraName, __LINE__);
    }
    else
    {
        camera = cameras ? cameras->GetActiveCamera() : nullptr;
        if (!camera)
            return Fail("Trying to do a camera specific app-update with no camera set!", __LINE__);
    }

    switch (kind)
    {
    case VIEW_MATRIX:
    case PROJ_MATRIX:
    case VIEW_PROJ_MATRIX:
        // A matrix is 16 floats of 4 bytes, 64 in all.
        if (byteSize < 64)
            return Fail("Trying to copy a matrix into a buffer that is too small!", __LINE__);
        WriteMatrix(buffer, kind == VIEW_MATRIX   ? camera->GetViewMatrix()
                            : kind == PROJ_MATRIX ? camera->GetProjectionMatrix()
                                                  : camera->GetViewProjectionMatrix());
        return true;
    case VIEW_MATRIX_INVERSE:
    case PROJ_MATRIX_INVERSE:
    case VIEW_PROJ_MATRIX_INVERSE:
    case VIEW_PROJ_TEXTURE_MATRIX:
        if (byteSize < 64)
            return Fail("Trying to copy a matrix into a buffer that is too small!", __LINE__);
        WriteDerivedMatrix(buffer, *camera);
        return true;
    case CAMERA_POSITION:
    {
        if (byteSize < 12)
            return Fail("Trying to copy data into a buffer that is too small!", __LINE__);
        const VePoint3& p = camera->GetPosition();
        const float values[3] = {p.x, p.y, p.z};
        memcpy(buffer, values, sizeof(values));
        return true;
    }
    case CAMERA_PROJ_PARAMS:
    {
        if (byteSize < 16)
            return Fail("Trying to copy data into a buffer that is too small!", __LINE__);
        const float values[4] = {camera->GetFOV(), camera->GetAspectRatio(), camera->GetNearPlaneDistance(),
                                 camera->GetFarPlaneDistance()};
        memcpy(buffer, values, sizeof(values));
        return true;
    }
    default:
        return false;
    }
}

void VeCameraUpdateHandler::WriteDerivedMatrix(void* buffer, const VeCamera& camera) const
{
    switch (kind)
    {
    case VIEW_MATRIX_INVERSE:
        // A rigid inverse is valid only for a rotation with a translation, so it relies on the
        // camera's three orientation vectors being perpendicular. Projections are not rigid and
        // take the general inverse.
        WriteMatrix(buffer, camera.GetViewMatrix().RigidInverse());
        break;
    case PROJ_MATRIX_INVERSE:
        WriteMatrix(buffer, camera.GetProjectionMatrix().Inverse());
        break;
    case VIEW_PROJ_MATRIX_INVERSE:
        WriteMatrix(buffer, camera.GetViewProjectionMatrix().Inverse());
        break;
    default:
        // Only VIEW_PROJ_TEXTURE_MATRIX gets here, as Update passes on just four kinds. The bias
        // stands on the left so that it applies after the projection.
        WriteMatrix(buffer, VeTextureBiasMatrix() * camera.GetViewProjectionMatrix());
        break;
    }
}
