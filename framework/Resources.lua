-- Framework chunk 6: GPU resource creation for draw scripts and the resource
-- statistics text.

-- Every resource made here stays alive until shut-down: its handle is kept.
Velko.Internal.ResourceCountedPointers = {}
-- Name -> {ElementFormat, RTWidth, RTHeight, NumTexelsPerVertex} of the
-- render-to-vertex-buffer buffers asked for.
Velko.Internal.RenderableVBCreationParams = {}

-- The GPU package's constants, read once at first use (this chunk may run
-- before a state has the package).
local K
local function Constants()
  if not K then
    local R, T = VeGPUResource, VeGPUTexture
    K = {
      DYNAMIC = R.GPU_RESOURCE_DYNAMIC,
      BUFFER = R.GPU_RESOURCE_BUFFER,
      TEXTURE_2D_ARRAY = R.GPU_RESOURCE_TEXTURE_2D_ARRAY,
      TEXTURE_3D = R.GPU_RESOURCE_TEXTURE_3D,
      TEXTURE_CUBE = R.GPU_RESOURCE_TEXTURE_CUBE,
      VERTEX_BUFFER = R.BIND_VERTEX_BUFFER,
      STREAM_OUTPUT = R.BIND_STREAM_OUTPUT,
      RENDER_TARGET = R.BIND_RENDER_TARGET,
      SHADER_RESOURCE = R.BIND_SHADER_RESOURCE,
      DEPTH_STENCIL = R.BIND_DEPTH_STENCIL,
      CPU_WRITE = R.CPU_ACCESS_WRITE,
      CPU_PERFORMANT_READ = R.CPU_ACCESS_PERFORMANT_READ,
      MIP_NONE = T.MIP_NONE,
      MIP_AUTO_GENERATE = T.MIP_AUTO_GENERATE,
      RGBA8 = VE_FORMAT_R8G8B8A8_UNORM,
      D24S8 = VE_FORMAT_D24_UNORM_S8_UINT,
      RENDERABLE_VIEW = VE_RENDERABLE_VIEW,
      DEPTH_STENCIL_VIEW = VE_DEPTH_STENCIL_VIEW,
      NO_DATA = VeCountedPtr_VeMemoryBuffer_:Null(),
    }
  end
  return K
end

-- Errors name the draw script's line: level counts the helpers between the
-- error and the draw script (2 for a public function's own errors).
local function Require(value, message, level)
  if value == nil then
    error(message, level + 1)
  end
end

local function Recreate(kind, name, level)
  error("Trying to recreate " .. kind .. " \"" .. tostring(name) .. "\" with different creation parameters",
        level + 1)
end

-- Keeps the handle of a resource the manager made; the resource, or nil when
-- the manager refused (it has logged why).
local function Keep(handle)
  local resource = handle:get()
  if resource ~= nil then
    local kept = Velko.Internal.ResourceCountedPointers
    kept[#kept + 1] = handle
  end
  return resource
end

-- The existing resource of that name as class when it is of resourceType,
-- false when another resource holds the name, nil when none does.
local function Existing(grm, name, resourceType, class)
  local resource = grm:GetNamedResource(name):get()
  if resource == nil then
    return nil
  end
  if resource:GetType() ~= resourceType then
    return false
  end
  return tolua.cast(resource, class)
end

-- The resource of that name as class when it is of resourceType and matches
-- accepts it; else, when the name is free, the one create(grm) makes, kept.
-- A name held by anything else is refused as a recreated kind; level is the
-- caller's own, as for Require.
local function Reuse(name, resourceType, class, kind, level, matches, create)
  local grm = Velko.GRM
  local r = Existing(grm, name, resourceType, class)
  if r ~= nil then
    if r and matches(r) then
      return r
    end
    Recreate(kind, name, level + 1)
  end
  local made = Keep(create(grm))
  return made
end

-- A level count of 1 has no mips; any other count (0 for the full chain) is
-- generated.
local function MipType(levels, c)
  if levels == 1 then
    return c.MIP_NONE
  end
  return c.MIP_AUTO_GENERATE
end

-- What textures of every kind must share with the request to be reused.
local function TextureMatches(t, behavior, bind, cpu, format, mipType, levels)
  return t:GetBehavior() == behavior and t:GetBindFlags() == bind and t:GetCPUAccessFlags() == cpu and
         t:GetFormat() == format and t:GetMipType() == mipType and
         (levels == 0 or t:GetNumMipLevels() == levels)
end

-- A named 2D texture array: the one of that name when it matches the request,
-- else a new one. Its callers keep their frame (no tail call), so that its
-- errors find the draw script at the same level under every Lua.
local function Texture2D(p, kind, bind, cpu, format, mipType, levels)
  Require(p.Width, "Required argument 'Width' is missing.", 3)
  Require(p.Height, "Required argument 'Height' is missing.", 3)
  Require(p.Name, "Required argument 'Name' is missing.", 3)
  local c = Constants()
  local width, height, name = p.Width, p.Height, p.Name
  local arraySize, taps, quality = p.ArraySize or 1, p.MultiSampleTaps or 1, p.MultiSampleQuality or 0
  local t = Reuse(name, c.TEXTURE_2D_ARRAY, "VeGPUTexture2DArray", kind, 3, function(t)
    return TextureMatches(t, c.DYNAMIC, bind, cpu, format, mipType, levels) and t:GetSampleCount() == taps and
           t:GetQualityLevel() == quality and t:GetWidth() == width and t:GetHeight() == height and
           t:GetArraySize() == arraySize
  end, function(grm)
    return grm:CreateTexture2DArray(c.DYNAMIC, bind, cpu, format, mipType, levels, width, height, arraySize, taps,
                                    quality, c.NO_DATA, name)
  end)
  return t
end

function Velko.CreateRenderTarget(p)
  local c = Constants()
  local texture = Texture2D(p, "render target", c.RENDER_TARGET, 0, p.Format or c.RGBA8, c.MIP_NONE, 1)
  return texture
end

function Velko.CreateRenderableTexture(p)
  local c = Constants()
  local cpu = 0
  if p.FastReadback == true then
    cpu = c.CPU_PERFORMANT_READ
  end
  local levels = p.MipLevels or 1
  local texture = Texture2D(p, "renderable texture", c.SHADER_RESOURCE + c.RENDER_TARGET, cpu, p.Format or c.RGBA8,
                            MipType(levels, c), levels)
  return texture
end

function Velko.CreateTexture(p)
  local c = Constants()
  local levels = p.MipLevels or 1
  local texture = Texture2D(p, "renderable texture", c.SHADER_RESOURCE, c.CPU_WRITE, p.Format or c.RGBA8,
                            MipType(levels, c), levels)
  return texture
end

function Velko.CreateDepthBuffer(p)
  local c = Constants()
  local bind = c.DEPTH_STENCIL
  if p.Fetchable == true then
    bind = bind + c.SHADER_RESOURCE
  end
  local texture = Texture2D(p, "depth buffer", bind, 0, p.Format or c.D24S8, c.MIP_NONE, 1)
  return texture
end

function Velko.CreateRenderableVolume(p)
  Require(p.Width, "Required argument 'Width' is missing.", 2)
  Require(p.Height, "Required argument 'Height' is missing.", 2)
  Require(p.Depth, "Required argument 'Depth' is missing.", 2)
  Require(p.Name, "Required argument 'Name' is missing.", 2)
  local c = Constants()
  local width, height, depth, name = p.Width, p.Height, p.Depth, p.Name
  local bind, format, levels = c.SHADER_RESOURCE + c.RENDER_TARGET, p.Format or c.RGBA8, p.MipLevels or 1
  local mipType = MipType(levels, c)
  local t = Reuse(name, c.TEXTURE_3D, "VeGPUTexture3D", "renderable texture", 2, function(t)
    return TextureMatches(t, c.DYNAMIC, bind, 0, format, mipType, levels) and t:GetWidth() == width and
           t:GetHeight() == height and t:GetDepth() == depth
  end, function(grm)
    return grm:CreateTexture3D(c.DYNAMIC, bind, 0, format, mipType, levels, width, height, depth, c.NO_DATA, name)
  end)
  return t
end

-- The levels of the full mip chain of a square of that edge.
local function FullChain(size)
  local levels = 1
  while size >= 2 do
    size = math.floor(size / 2)
    levels = levels + 1
  end
  return levels
end

function Velko.CreateRenderableCubemap(p)
  Require(p.Size, "Required argument 'Size' is missing.", 2)
  Require(p.Name, "Required argument 'Name' is missing.", 2)
  local c = Constants()
  local size, name = p.Size, p.Name
  local bind, format = c.SHADER_RESOURCE + c.RENDER_TARGET, p.Format or c.RGBA8
  local levels = p.MipLevels or FullChain(size)
  local mipType = MipType(levels, c)
  local taps, quality = p.MultiSampleTaps or 1, p.MultiSampleQuality or 0
  local t = Reuse(name, c.TEXTURE_CUBE, "VeGPUTextureCube", "renderable cubemap", 2, function(t)
    return TextureMatches(t, c.DYNAMIC, bind, 0, format, mipType, levels) and t:GetSampleCount() == taps and
           t:GetQualityLevel() == quality and t:GetWidth() == size
  end, function(grm)
    return grm:CreateCubemap(c.DYNAMIC, bind, 0, format, mipType, levels, size, taps, quality, c.NO_DATA, name)
  end)
  return t
end

function Velko.CreateStreamOutBuffer(p)
  if p.VertexCount == nil or p.VertexSize == nil then
    error("Must supply a buffer size when creating a stream out buffer.", 2)
  end
  Require(p.Name, "Required argument 'Name' is missing.", 2)
  local c = Constants()
  local size, count, name = p.VertexSize, p.VertexCount, p.Name
  local bind = c.VERTEX_BUFFER + c.STREAM_OUTPUT
  local b = Reuse(name, c.BUFFER, "VeGPUBuffer", "stream output buffer", 2, function(b)
    if b:GetBindFlags() ~= bind or not b:IsVertexBuffer() then
      return false
    end
    b = tolua.cast(b, "VeGPUVertexBuffer")
    return b:GetVertexSize() == size and b:GetNumVertices() == count
  end, function(grm)
    return grm:CreateResourceVertex(c.DYNAMIC, size, count, c.NO_DATA, bind, name)
  end)
  return b and tolua.cast(b, "VeGPUVertexBuffer")
end

-- Render-to-vertex-buffer buffers; the manager makes none under Direct3D 10,
-- so this gives nil there, the request being recorded all the same.
function Velko.CreateRenderableVB(p)
  Require(p.Name, "Required argument 'Name' is missing.", 2)
  Require(p.ElementFormat, "Missing required parameter ElementFormat.", 2)
  Require(p.RTWidth, "Missing required parameter RTWidth.", 2)
  Require(p.RTHeight, "Missing required parameter RTHeight.", 2)
  local c = Constants()
  local name, format, width, height = p.Name, p.ElementFormat, p.RTWidth, p.RTHeight
  local texels = p.NumTexelsPerVertex or 1
  local b = Reuse(name, c.BUFFER, "VeGPUBuffer", "stream renderable VB", 2, function(b)
    local recorded = Velko.Internal.RenderableVBCreationParams[name]
    return b:IsVertexBuffer() and recorded and recorded.ElementFormat == format and recorded.RTWidth == width and
           recorded.RTHeight == height and recorded.NumTexelsPerVertex == texels
  end, function(grm)
    Velko.Internal.RenderableVBCreationParams[name] = {
      ElementFormat = format, RTWidth = width, RTHeight = height, NumTexelsPerVertex = texels,
    }
    return grm:CreateRenderableVB(format, width, height, texels, name)
  end)
  return b and tolua.cast(b, "VeGPUVertexBuffer")
end

-- Fills the 2D-array or cube part of a view description.
local function ArrayDescription(part, mip, first, size)
  part.nMipSlice = mip
  part.nMipLevels = 1
  part.nFirstArraySlice = first
  part.nArraySize = size
end

-- A render-target view of one mip level of a resource made here.
function Velko.CreateRenderableView(p)
  local resource = p.Resource
  if resource == nil then
    error("Velko.CreateRenderableView: Resource is nil", 2)
  end
  local c = Constants()
  local mip, size, format = p.MipLevel or 0, p.ArraySize or 1, p.Format
  local first = p.FirstArrayElement or p.CubeFace or p.FirstSlice or 0
  local resourceType = resource:GetType()
  local d = VeGPUResourceDescription()
  if resourceType == c.TEXTURE_2D_ARRAY then
    ArrayDescription(d.Texture2D, mip, first, size)
  elseif resourceType == c.TEXTURE_3D then
    local part = d.Texture3D
    part.nMipSlice = mip
    part.nMipLevels = 1
    part.nFirstWSlice = first
    part.nWSize = size
  elseif resourceType == c.TEXTURE_CUBE then
    ArrayDescription(d.TextureCube, mip, first, size)
  elseif resourceType == c.BUFFER then
    if format == nil then
      error("When creating renderable views of buffers, a view format must be supplied.", 2)
    end
    d.Buffer.nElementOffset = 0
    d.Buffer.nElementWidth = resource:GetNumVertices()
  else
    error("Illegal resource type???", 2)
  end
  if format == nil then
    format = resource:GetFormat()
  end
  return resource:GetRenderableView(VeGPUResourceViewDescription(c.RENDERABLE_VIEW, format, resourceType, d))
end

-- A depth-stencil view of one mip level of a depth buffer made here.
function Velko.CreateDepthStencilView(p)
  local resource = p.Resource
  if resource == nil then
    error("Velko.CreateDepthStencilView: Resource is nil", 2)
  end
  local c = Constants()
  local mip, first, size = p.MipLevel or 0, p.FirstArrayElement or 0, p.ArraySize or 1
  local resourceType = resource:GetType()
  local d = VeGPUResourceDescription()
  if resourceType == c.TEXTURE_2D_ARRAY then
    ArrayDescription(d.Texture2D, mip, first, size)
  elseif resourceType == c.TEXTURE_CUBE then
    ArrayDescription(d.TextureCube, mip, first, size)
  elseif resourceType == c.TEXTURE_3D then
    error("Depth-stencil views of 3D textures aren't supported.", 2)
  end
  local format = p.Format
  if format == nil then
    format = resource:GetFormat()
  end
  return resource:GetDepthStencilView(VeGPUResourceViewDescription(c.DEPTH_STENCIL_VIEW, format, resourceType, d))
end

-- A size in bytes as whole megabytes or kilobytes, or bytes: a unit is used
-- only above one of it.
function Velko.Internal.FormatSize(bytes)
  local kb = bytes / 1024
  local mb = kb / 1024
  if mb > 1 then
    return math.floor(mb) .. " MB"
  elseif kb > 1 then
    return math.floor(kb) .. " KB"
  end
  return bytes .. " Bytes"
end

-- The six kinds of resource the totals add up: count and size.
local resourceKinds = {
  { VE_STAT_CBCOUNT, VE_STAT_CBSIZE }, { VE_STAT_VBCOUNT, VE_STAT_VBSIZE },
  { VE_STAT_IBCOUNT, VE_STAT_IBSIZE }, { VE_STAT_TEX2DCOUNT, VE_STAT_TEX2DSIZE },
  { VE_STAT_TEX3DCOUNT, VE_STAT_TEX3DSIZE }, { VE_STAT_TEXCUBECOUNT, VE_STAT_TEXCUBESIZE },
}

local function StatsLine(label, count, bytes)
  return label .. count .. "   (" .. Velko.Internal.FormatSize(bytes) .. ")\n"
end

-- The GPU resource manager's statistics as the debug overlay shows them.
function Velko.GetFormattedResourceStats()
  local stats = Velko.GRM:GetResourceStats()
  local count, bytes = 0, 0
  for i = 1, #resourceKinds do
    local kind = resourceKinds[i]
    count = count + stats:GetValue(kind[1])
    bytes = bytes + stats:GetValue(kind[2])
  end
  local renderableCount, renderableBytes = stats:GetValue(VE_STAT_RENDERABLECOUNT), stats:GetValue(VE_STAT_RENDERABLESIZE)
  local depthCount, depthBytes = stats:GetValue(VE_STAT_DEPTHCOUNT), stats:GetValue(VE_STAT_DEPTHSIZE)
  local line = StatsLine
  return "Resource Stats:\n" ..
    line("  Total:        ", count, bytes) ..
    "  BY USAGE:\n" ..
    line("    \tRenderable: ", renderableCount, renderableBytes) ..
    line("    \tDepth:      ", depthCount, depthBytes) ..
    line("    \tOther:      ", count - renderableCount - depthCount, bytes - renderableBytes - depthBytes) ..
    "  BY TYPE:\n" ..
    line("    \tConstant buffers: ", stats:GetValue(VE_STAT_CBCOUNT), stats:GetValue(VE_STAT_CBSIZE)) ..
    line("    \tVertex buffers:   ", stats:GetValue(VE_STAT_VBCOUNT), stats:GetValue(VE_STAT_VBSIZE)) ..
    line("    \tIndex buffers:    ", stats:GetValue(VE_STAT_IBCOUNT), stats:GetValue(VE_STAT_IBSIZE)) ..
    "    \tTextures: \n" ..
    line("     \t\t2D:   ", stats:GetValue(VE_STAT_TEX2DCOUNT), stats:GetValue(VE_STAT_TEX2DSIZE)) ..
    line("     \t\t3D:   ", stats:GetValue(VE_STAT_TEX3DCOUNT), stats:GetValue(VE_STAT_TEX3DSIZE)) ..
    line("     \t\tCube: ", stats:GetValue(VE_STAT_TEXCUBECOUNT), stats:GetValue(VE_STAT_TEXCUBESIZE))
end
