#pragma once
// Shared routines of the Direct3D 10 resources: the device format of an
// engine format and back, the subresource records of packed initial data for
// the three texture kinds, and the factories of the Direct3D 10 views.

#include <cstdint>
#include <d3d10.h>

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "graphics/VeGPUResourceView.h"

class VeMemoryBuffer;
class VeGPUResource;
class VeGPUTexture2DArray;
class VeGPUTextureCube;
class VeGPUTexture3D;
class VeImageData2D;

namespace VeD3D10ResourceUtils {

// Releases the interface, if any, and clears the pointer.
template <class Interface>
void ReleaseInterface(Interface*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// The Direct3D 10 format of a VE_FORMAT_* value; DXGI_FORMAT_UNKNOWN for
// the engine's own formats that the device lacks and for values outside the
// formats.
DXGI_FORMAT GetD3D10Format(int32_t format);
// The first engine format whose device format is the given one;
// VE_FORMAT_UNKNOWN when there is none.
int32_t GetEngineFormat(DXGI_FORMAT format);

// Appends one record per supplied subresource, in the device's subresource
// order, pointing into initialData (which must outlive the records). With
// MIP_AUTO_GENERATE only level 0 of each slice is supplied. False, after a
// message, when the buffer is too short; bytes after the last subresource are
// ignored.
bool BuildTexture2DArrayInitialData(const VeGPUTexture2DArray& texture, VeCountedPtr<VeMemoryBuffer> initialData,
                                    VeArray<D3D10_SUBRESOURCE_DATA>& records);
bool BuildTextureCubeInitialData(const VeGPUTextureCube& texture, VeCountedPtr<VeMemoryBuffer> initialData,
                                 VeArray<D3D10_SUBRESOURCE_DATA>& records);
bool BuildTexture3DInitialData(const VeGPUTexture3D& texture, VeCountedPtr<VeMemoryBuffer> initialData,
                               VeArray<D3D10_SUBRESOURCE_DATA>& records);

// A new view of the resource with its Direct3D 10 view made, or null after a
// message when the device view could not be made.
VeGPUSamplingResourceView* NewSamplingView(const VeGPUResourceViewDescription& description,
                                           VeGPUResource* resource);
VeGPURenderableResourceView* NewRenderableView(const VeGPUResourceViewDescription& description,
                                               VeGPUResource* resource);
VeGPUDepthStencilResourceView* NewDepthStencilView(const VeGPUResourceViewDescription& description,
                                                   VeGPUResource* resource);

// Reads one subresource of a 2D texture into image (of the subresource's
// size, four channels), resolving a multisampled texture and copying one
// without CPU read access into temporary textures first. False after a
// message.
bool ReadSubresource(ID3D10Texture2D* texture, uint32_t subresource, VeImageData2D& image);

}  // namespace VeD3D10ResourceUtils
