#pragma once
// Fills an effect parameter from a camera: its matrices, their inverses, the
// projective-texture matrix, its position or its projection values. The
// camera is named (empty: the active camera) and looked up at every update,
// so that a camera made or destroyed after the effect was built is found or
// missed when drawing.

#include <cstdint>

#include "EffectManager/VeUpdateHandler.h"
#include "foundation/VeString.h"

class VeCamera;
class VeMatrix4;

// Maps clip-space x and y in [-1, 1] to texture coordinates in [0, 1], v
// growing downwards: the rows (0.5, 0, 0, 0.5), (0, -0.5, 0, 0.5), (0, 0, 1,
// 0), (0, 0, 0, 1). Camera and light texture matrices are this times a
// view-projection matrix.
const VeMatrix4& VeTextureBiasMatrix();

class VeCameraUpdateHandler : public VeUpdateHandler
{
public:
    enum Kind
    {
        VIEW_MATRIX = 0,
        VIEW_MATRIX_INVERSE = 1,
        PROJ_MATRIX = 2,
        PROJ_MATRIX_INVERSE = 3,
        VIEW_PROJ_MATRIX = 4,
        VIEW_PROJ_MATRIX_INVERSE = 5,
        VIEW_PROJ_TEXTURE_MATRIX = 6,
        CAMERA_POSITION = 7,
        CAMERA_PROJ_PARAMS = 8
    };

    VeCameraUpdateHandler(int32_t kind, const VeString& cameraName)
        : kind(kind), named(cameraName.GetLength() > 0), cameraName(cameraName)
    {
    }

    // Matrices need 64 bytes (a matrix array receives its first element
    // only), the position 12 (a fourth float is left alone), the projection
    // values 16: field of view, aspect ratio, near and far.
    bool Update(void* buffer, uint32_t byteSize) override;

    int32_t GetKind() const { return kind; }
    const VeString& GetCameraName() const { return cameraName; }

private:
    // The inverses and the texture matrix, computed.
    void WriteDerivedMatrix(void* buffer, const VeCamera& camera) const;

    int32_t kind;
    bool named;
    VeString cameraName;
};
