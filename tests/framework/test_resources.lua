-- The framework's resource creation for draw scripts, against the real GPU
-- resource manager on the layer's windowless device: reuse by name and
-- parameters, the recreate refusal, defaults, required parameters, views and
-- what keeps the resources alive.

check(GPUTestOpenDevice(), "a device on the windowless context")
local I = Velko.Internal
local R, T = VeGPUResource, VeGPUTexture
local RGBA8 = VE_FORMAT_R8G8B8A8_UNORM
local grm = VeGPUResourceManager:GetPtr()
local stats = grm:GetResourceStats()

-- Resources the manager holds: textures of every kind and vertex buffers.
local function made()
  return grm:GetTextureCount() + stats:GetValue(VE_STAT_VBCOUNT)
end

local names = 0
local function fresh(kind)
  names = names + 1
  return "test " .. kind .. " " .. names
end

-- A copy of t with the fields of changes (false clears a field).
local function with(t, changes)
  local out = {}
  for k, v in pairs(t) do out[k] = v end
  for k, v in pairs(changes or {}) do
    if v == false then out[k] = nil else out[k] = v end
  end
  return out
end

-- Per function: its parameters, its kind word, its class, and requests that
-- differ from them in one parameter.
local kinds = {
  { "CreateRenderTarget", { Width = 32, Height = 16 }, "render target", "VeGPUTexture2DArray",
    { { Height = 8 }, { Format = VE_FORMAT_R16G16B16A16_FLOAT }, { ArraySize = 2 } } },
  { "CreateRenderableTexture", { Width = 16, Height = 16 }, "renderable texture", "VeGPUTexture2DArray",
    { { Height = 8 }, { FastReadback = true }, { MipLevels = 2 }, { ArraySize = 3 } } },
  { "CreateRenderableVolume", { Width = 8, Height = 8, Depth = 4 }, "renderable texture", "VeGPUTexture3D",
    { { Height = 4 }, { Depth = 2 }, { Format = VE_FORMAT_R32_FLOAT }, { MipLevels = 2 } } },
  { "CreateTexture", { Width = 8, Height = 8 }, "renderable texture", "VeGPUTexture2DArray",
    { { Width = 4 }, { MipLevels = 2 }, { ArraySize = 2 } } },
  { "CreateRenderableCubemap", { Size = 16, MipLevels = 1 }, "renderable cubemap", "VeGPUTextureCube",
    { { Size = 8 }, { MipLevels = 2 }, { Format = VE_FORMAT_R16G16B16A16_FLOAT } } },
  { "CreateDepthBuffer", { Width = 32, Height = 16 }, "depth buffer", "VeGPUTexture2DArray",
    { { Height = 8 }, { Fetchable = true }, { ArraySize = 2 } } },
  { "CreateStreamOutBuffer", { VertexSize = 16, VertexCount = 8 }, "stream output buffer", "VeGPUVertexBuffer",
    { { VertexSize = 32 }, { VertexCount = 4 } } },
}

test("reuse by name and parameters, and the recreate refusal", function()
  for _, k in ipairs(kinds) do
    local fn, params, kind, class, changes = Velko[k[1]], k[2], k[3], k[4], k[5]
    local name = fresh(kind)
    local before, kept = made(), #I.ResourceCountedPointers
    local first = fn(with(params, { Name = name }))
    check(first, k[1] .. " made its resource")
    check_eq(tolua.type(first), class, k[1])
    check_eq(first:GetName(), name)
    check_eq(made(), before + 1, k[1] .. ": one resource")
    check_eq(#I.ResourceCountedPointers, kept + 1, k[1] .. ": its handle is kept")
    check(rawequal(I.ResourceCountedPointers[kept + 1]:get(), first), "the kept handle is the resource's")

    local again = fn(with(params, { Name = name }))
    check(rawequal(again, first), k[1] .. ": the same object")
    check_eq(tolua.type(again), class)
    check_eq(made(), before + 1, k[1] .. ": nothing more is made")
    check_eq(#I.ResourceCountedPointers, kept + 1)

    for _, change in ipairs(changes) do
      local key = next(change)
      check_error("Trying to recreate " .. kind .. " \"" .. name .. "\" with different creation parameters",
                  fn, with(params, with(change, { Name = name })))
      check_eq(made(), before + 1, k[1] .. " " .. key .. ": nothing is made")
    end
  end

  -- A level count of 0 (the full chain) matches any count.
  local chain = Velko.CreateRenderableTexture({ Name = fresh("chain"), Width = 16, Height = 16, MipLevels = 0 })
  check_eq(chain:GetNumMipLevels(), 5)
  check_eq(chain:GetMipType(), T.MIP_AUTO_GENERATE)
  local levels = Velko.CreateRenderableTexture({ Name = fresh("levels"), Width = 16, Height = 16, MipLevels = 3 })
  check(rawequal(Velko.CreateRenderableTexture({ Name = levels:GetName(), Width = 16, Height = 16, MipLevels = 0 }),
                 levels), "0 matches 3 levels")
  check(rawequal(Velko.CreateRenderableCubemap({ Name = fresh("cube"), Size = 8, MipLevels = 0 }),
                 Velko.CreateRenderableCubemap({ Name = "test cube " .. names, Size = 8 })), "0 matches the chain")
end)

test("another resource under the name never matches", function()
  local name = fresh("target")
  local target = Velko.CreateRenderTarget({ Name = name, Width = 16, Height = 16 })
  local cases = {
    { Velko.CreateRenderableCubemap, { Size = 16 }, "renderable cubemap" },
    { Velko.CreateRenderableVolume, { Width = 16, Height = 16, Depth = 1 }, "renderable texture" },
    { Velko.CreateStreamOutBuffer, { VertexSize = 4, VertexCount = 4 }, "stream output buffer" },
    { Velko.CreateRenderableVB, { ElementFormat = RGBA8, RTWidth = 16, RTHeight = 16 }, "stream renderable VB" },
  }
  for _, c in ipairs(cases) do
    check_error("Trying to recreate " .. c[3] .. " \"" .. name .. "\" with different creation parameters",
                c[1], with(c[2], { Name = name }))
  end
  -- The same settings under another function are another kind of texture.
  check_error("Trying to recreate renderable texture", Velko.CreateRenderableTexture,
              { Name = name, Width = 16, Height = 16 })
  check(rawequal(Velko.CreateRenderTarget({ Name = name, Width = 16, Height = 16 }), target))
end)

test("defaults", function()
  local cube = Velko.CreateRenderableCubemap({ Name = fresh("cube"), Size = 256 })
  check_eq(cube:GetNumMipLevels(), 9)
  check_eq(cube:GetMipType(), T.MIP_AUTO_GENERATE)
  check_eq(cube:GetWidth(), 256)
  check_eq(cube:GetBindFlags(), R.BIND_SHADER_RESOURCE + R.BIND_RENDER_TARGET)
  local single = Velko.CreateRenderableCubemap({ Name = fresh("cube"), Size = 256, MipLevels = 1 })
  check_eq(single:GetNumMipLevels(), 1)
  check_eq(single:GetMipType(), T.MIP_NONE)
  check_eq(Velko.CreateRenderableCubemap({ Name = fresh("cube"), Size = 100 }):GetNumMipLevels(), 7,
           "an edge that is no power of 2 gets its full chain too")

  local target = Velko.CreateRenderTarget({ Name = fresh("target"), Width = 20, Height = 10 })
  local looks = {
    { "GetBehavior", R.GPU_RESOURCE_DYNAMIC }, { "GetNumMipLevels", 1 }, { "GetMipType", T.MIP_NONE },
    { "GetFormat", RGBA8 }, { "GetBindFlags", R.BIND_RENDER_TARGET }, { "GetCPUAccessFlags", 0 },
    { "GetArraySize", 1 }, { "GetSampleCount", 1 }, { "GetQualityLevel", 0 }, { "GetWidth", 20 },
    { "GetHeight", 10 },
  }
  for _, l in ipairs(looks) do check_eq(target[l[1]](target), l[2], "render target " .. l[1]) end

  local depth = Velko.CreateDepthBuffer({ Name = fresh("depth"), Width = 8, Height = 8 })
  check_eq(depth:GetFormat(), VE_FORMAT_D24_UNORM_S8_UINT)
  check_eq(depth:GetBindFlags(), R.BIND_DEPTH_STENCIL)
  local fetchable = Velko.CreateDepthBuffer({ Name = fresh("depth"), Width = 8, Height = 8, Fetchable = true,
                                              Format = VE_FORMAT_R24G8_TYPELESS })
  check_eq(fetchable:GetBindFlags(), R.BIND_DEPTH_STENCIL + R.BIND_SHADER_RESOURCE)
  -- The device samples no depth format: the manager refuses, and says why.
  local count, kept = made(), #I.ResourceCountedPointers
  GPUTestStartLog()
  check_eq(Velko.CreateDepthBuffer({ Name = fresh("depth"), Width = 8, Height = 8, Fetchable = true }), nil)
  check(GPUTestLog() ~= "", "the manager's message")
  check_eq(made(), count)
  check_eq(#I.ResourceCountedPointers, kept, "nothing to keep")

  local texture = Velko.CreateTexture({ Name = fresh("texture"), Width = 4, Height = 4 })
  check_eq(texture:GetCPUAccessFlags(), R.CPU_ACCESS_WRITE)
  check_eq(texture:GetBindFlags(), R.BIND_SHADER_RESOURCE)
  local volume = Velko.CreateRenderableVolume({ Name = fresh("volume"), Width = 8, Height = 4, Depth = 2 })
  check_eq(volume:GetDepth(), 2)
  check_eq(volume:GetNumMipLevels(), 1)
  local so = Velko.CreateStreamOutBuffer({ Name = fresh("so"), VertexSize = 12, VertexCount = 10 })
  check_eq(so:GetBindFlags(), R.BIND_VERTEX_BUFFER + R.BIND_STREAM_OUTPUT)
  check_eq(so:GetBufferSize(), 120)
  check_eq(so:GetBehavior(), R.GPU_RESOURCE_DYNAMIC)
end)

test("required parameters, in order, raised at the draw script's line", function()
  local cases = {
    { "CreateRenderTarget", {}, "Required argument 'Width' is missing." },
    { "CreateRenderTarget", { Width = 4 }, "Required argument 'Height' is missing." },
    { "CreateRenderTarget", { Width = 4, Height = 4 }, "Required argument 'Name' is missing." },
    { "CreateRenderTarget", { Name = "n", Height = 4 }, "Required argument 'Width' is missing." },
    { "CreateRenderableTexture", { Height = 4, Name = "n" }, "Required argument 'Width' is missing." },
    { "CreateTexture", { Width = 4, Name = "n" }, "Required argument 'Height' is missing." },
    { "CreateDepthBuffer", { Width = 4, Height = 4 }, "Required argument 'Name' is missing." },
    { "CreateRenderableVolume", { Width = 4, Height = 4, Name = "n" }, "Required argument 'Depth' is missing." },
    { "CreateRenderableVolume", { Width = 4, Height = 4, Depth = 4 }, "Required argument 'Name' is missing." },
    { "CreateRenderableCubemap", { Name = "n" }, "Required argument 'Size' is missing." },
    { "CreateRenderableCubemap", { Size = 4 }, "Required argument 'Name' is missing." },
    { "CreateStreamOutBuffer", { VertexCount = 4, Name = "n" },
      "Must supply a buffer size when creating a stream out buffer." },
    { "CreateStreamOutBuffer", { VertexSize = 4 }, "Must supply a buffer size when creating a stream out buffer." },
    { "CreateStreamOutBuffer", { VertexSize = 4, VertexCount = 4 }, "Required argument 'Name' is missing." },
    { "CreateRenderableVB", { ElementFormat = RGBA8, RTWidth = 4, RTHeight = 4 },
      "Required argument 'Name' is missing." },
    { "CreateRenderableVB", { Name = "n", RTWidth = 4 }, "Missing required parameter ElementFormat." },
    { "CreateRenderableVB", { Name = "n", ElementFormat = RGBA8, RTHeight = 4 }, "Missing required parameter RTWidth." },
    { "CreateRenderableVB", { Name = "n", ElementFormat = RGBA8, RTWidth = 4 }, "Missing required parameter RTHeight." },
    { "CreateRenderableView", {}, "Velko.CreateRenderableView: Resource is nil" },
    { "CreateDepthStencilView", { MipLevel = 0 }, "Velko.CreateDepthStencilView: Resource is nil" },
  }
  local before = made()
  for _, c in ipairs(cases) do
    -- Called from a line of this file, as a draw script calls it.
    local line = debug.getinfo(1, "l").currentline + 1
    local err = check_error(c[3], function() Velko[c[1]](c[2]) end)
    check(string.find(err, "test_resources.lua:" .. line .. ": ", 1, true), c[1] .. " names the caller: " .. err)
  end
  check_eq(made(), before, "nothing is made")
  -- The recreate message names the caller too, for every kind.
  local name = fresh("target")
  Velko.CreateRenderTarget({ Name = name, Width = 4, Height = 4 })
  local line = debug.getinfo(1, "l").currentline + 1
  local err = check_error("Trying to recreate", function() Velko.CreateRenderTarget({ Name = name, Width = 4, Height = 2 }) end)
  check(string.find(err, "test_resources.lua:" .. line .. ": ", 1, true), err)
  for _, k in ipairs(kinds) do
    local fn, params = Velko[k[1]], k[2]
    local taken = fresh(k[3])
    fn(with(params, { Name = taken }))
    local again = with(params, with(k[5][1], { Name = taken }))
    line = debug.getinfo(1, "l").currentline + 1
    err = check_error("Trying to recreate", function() fn(again) end)
    check(string.find(err, "test_resources.lua:" .. line .. ": ", 1, true), k[1] .. " names the caller: " .. err)
  end
end)

test("CreateRenderableVB: nil under Direct3D 10, its parameters recorded", function()
  local before = made()
  local name = fresh("r2vb")
  check_eq(Velko.CreateRenderableVB({ Name = name, ElementFormat = RGBA8, RTWidth = 8, RTHeight = 4 }), nil)
  local recorded = I.RenderableVBCreationParams[name]
  check_eq(recorded.ElementFormat, RGBA8)
  check_eq(recorded.RTWidth, 8)
  check_eq(recorded.RTHeight, 4)
  check_eq(recorded.NumTexelsPerVertex, 1)
  check_eq(Velko.CreateRenderableVB({ Name = name, ElementFormat = RGBA8, RTWidth = 8, RTHeight = 2,
                                      NumTexelsPerVertex = 3 }), nil, "nothing to match: asked again")
  check_eq(I.RenderableVBCreationParams[name].NumTexelsPerVertex, 3)
  check_eq(made(), before)
end)

-- A double of a resource: its type and the descriptions it is asked for.
local function double(resourceType, extra)
  local d = { asked = {} }
  function d:GetType() return resourceType end
  function d:GetFormat() return RGBA8 end
  function d:GetRenderableView(description) self.asked[#self.asked + 1] = description return "renderable" end
  function d:GetDepthStencilView(description) self.asked[#self.asked + 1] = description return "depth" end
  for k, v in pairs(extra or {}) do d[k] = v end
  return d
end

-- The description a real view was made of.
local function described(handle)
  check(handle:get(), "a view")
  return handle:get():GetDescription()
end

test("renderable and depth-stencil views", function()
  local cube = Velko.CreateRenderableCubemap({ Name = fresh("cube"), Size = 8, MipLevels = 1 })
  local view = Velko.CreateRenderableView({ Resource = cube, CubeFace = 3 })
  check_eq(tolua.type(view), "VeCountedPtr<VeGPURenderableResourceView>")
  local d = described(view)
  check_eq(d:GetViewType(), VE_RENDERABLE_VIEW)
  check_eq(d:GetResourceType(), R.GPU_RESOURCE_TEXTURE_CUBE)
  check_eq(d:GetResourceFormat(), RGBA8, "the resource's format")
  local part = d:GetResourceDescription().TextureCube
  check_eq(part.nFirstArraySlice, 3)
  check_eq(part.nArraySize, 1)
  check_eq(part.nMipLevels, 1)
  check_eq(part.nMipSlice, 0)

  local volume = Velko.CreateRenderableVolume({ Name = fresh("volume"), Width = 8, Height = 8, Depth = 4 })
  part = described(Velko.CreateRenderableView({ Resource = volume, FirstSlice = 2, ArraySize = 2 }))
    :GetResourceDescription().Texture3D
  check_eq(part.nFirstWSlice, 2)
  check_eq(part.nWSize, 2)
  check_eq(part.nMipLevels, 1)

  local array = Velko.CreateRenderableTexture({ Name = fresh("array"), Width = 8, Height = 8, ArraySize = 4,
                                                 MipLevels = 2 })
  d = described(Velko.CreateRenderableView({ Resource = array, FirstArrayElement = 2, CubeFace = 1, MipLevel = 1 }))
  part = d:GetResourceDescription().Texture2D
  check_eq(part.nFirstArraySlice, 2, "FirstArrayElement before CubeFace")
  check_eq(part.nMipSlice, 1)
  check_eq(d:GetResourceType(), R.GPU_RESOURCE_TEXTURE_2D_ARRAY)

  -- Buffers need a format and view all their vertices; other types are refused.
  local so = Velko.CreateStreamOutBuffer({ Name = fresh("so"), VertexSize = 16, VertexCount = 12 })
  check_error("When creating renderable views of buffers, a view format must be supplied.",
              Velko.CreateRenderableView, { Resource = so })
  local buffer = double(R.GPU_RESOURCE_BUFFER, { GetNumVertices = function() return 12 end })
  check_eq(Velko.CreateRenderableView({ Resource = buffer, Format = VE_FORMAT_R32_FLOAT }), "renderable")
  d = buffer.asked[1]
  check_eq(d:GetResourceFormat(), VE_FORMAT_R32_FLOAT)
  check_eq(d:GetResourceDescription().Buffer.nElementOffset, 0)
  check_eq(d:GetResourceDescription().Buffer.nElementWidth, 12)
  local other = double(R.GPU_RESOURCE_UNKNOWN)
  check_error("Illegal resource type???", Velko.CreateRenderableView, { Resource = other })
  check_eq(#other.asked, 0)

  -- Depth-stencil views.
  local depth = Velko.CreateDepthBuffer({ Name = fresh("depth"), Width = 8, Height = 8, ArraySize = 2 })
  local dsv = Velko.CreateDepthStencilView({ Resource = depth, FirstArrayElement = 1 })
  check_eq(tolua.type(dsv), "VeCountedPtr<VeGPUDepthStencilResourceView>")
  d = described(dsv)
  check_eq(d:GetViewType(), VE_DEPTH_STENCIL_VIEW)
  check_eq(d:GetResourceFormat(), VE_FORMAT_D24_UNORM_S8_UINT)
  check_eq(d:GetResourceDescription().Texture2D.nFirstArraySlice, 1)
  check_eq(d:GetResourceDescription().Texture2D.nMipLevels, 1)
  check_error("Depth-stencil views of 3D textures aren't supported.", Velko.CreateDepthStencilView,
              { Resource = volume })
  local cubeDouble = double(R.GPU_RESOURCE_TEXTURE_CUBE)
  Velko.CreateDepthStencilView({ Resource = cubeDouble, FirstArrayElement = 4 })
  check_eq(cubeDouble.asked[1]:GetResourceDescription().TextureCube.nFirstArraySlice, 4)
  check_eq(Velko.CreateDepthStencilView({ Resource = other }), "depth")
  d = other.asked[1]
  check_eq(d:GetViewType(), VE_DEPTH_STENCIL_VIEW)
  check_eq(d:GetResourceType(), R.GPU_RESOURCE_UNKNOWN)
  local empty = d:GetResourceDescription().Texture2D
  check_eq(empty.nMipSlice + empty.nMipLevels + empty.nFirstArraySlice + empty.nArraySize, 0, "an empty description")
end)

test("a render-target view made here is drawn into", function()
  local rm = VeRenderManager:GetPtr()
  local target = Velko.CreateRenderTarget({ Name = fresh("target"), Width = 8, Height = 8 })
  local depth = Velko.CreateDepthBuffer({ Name = fresh("depth"), Width = 8, Height = 8 })
  rm:SetRenderTargets(1, { Velko.CreateRenderableView({ Resource = target }) },
                      Velko.CreateDepthStencilView({ Resource = depth }))
  rm:SetClearColor(VeVector4(0.25, 0.5, 1, 1))
  rm:Clear(true, true, false)
  rm:SetRenderTargets(0, {}, VeCountedPtr_VeGPUDepthStencilResourceView_:Null())
  local image = target:ReadMipLevel(0, 0):get()
  check(image, "the target reads back")
  for c, expected in ipairs({ 0.25, 0.5, 1 }) do
    check_near(image:Pixel(7, 7, c - 1), expected, 1 / 255 + 1e-6, "channel " .. c)
  end
end)

test("the kept handles keep the resources alive", function()
  local name = fresh("kept")
  local function make()
    Velko.CreateRenderTarget({ Name = name, Width = 4, Height = 4 })
  end
  make()
  local count = made()
  collect()
  check_eq(made(), count, "a collection frees nothing")
  check(grm:GetNamedResource(name):get(), "found by name")
  check(Velko.CreateRenderTarget({ Name = name, Width = 4, Height = 4 }), "reused")
  check_eq(made(), count)
end)

test("the manager is read through Velko.GRM at each call", function()
  local real = Velko.GRM
  local asked = {}
  Velko.GRM = {
    GetNamedResource = function(self, name)
      asked[#asked + 1] = name
      return real:GetNamedResource(name)
    end,
    CreateTexture2DArray = function(self, ...)
      asked[#asked + 1] = table.concat({ ... }, ",", 1, 11) .. " " .. tolua.type((select(12, ...))) .. " " ..
                          tostring((select(13, ...)))
      return VeCountedPtr_VeGPUTexture2DArray_:Null()
    end,
  }
  -- FastReadback asks for fast reads only when it is exactly true.
  local cases = {
    { { Name = "double", Width = 4, Height = 2, FastReadback = true }, R.CPU_ACCESS_PERFORMANT_READ },
    { { Name = "double", Width = 4, Height = 2, FastReadback = 1 }, 0 },
  }
  for _, c in ipairs(cases) do
    asked = {}
    local double = Velko.GRM
    local ok, result = pcall(Velko.CreateRenderableTexture, c[1])
    Velko.GRM = real
    check(ok, tostring(result))
    check_eq(result, nil, "a refused creation gives nil")
    check_eq(table.concat(asked, "; "), string.format("double; %d,%d,%d,%d,%d,1,4,2,1,1,0 %s double",
             R.GPU_RESOURCE_DYNAMIC, R.BIND_SHADER_RESOURCE + R.BIND_RENDER_TARGET, c[2], RGBA8, T.MIP_NONE,
             "VeCountedPtr<VeMemoryBuffer>"))
    Velko.GRM = double
  end
  Velko.GRM = real
  -- The device has no CPU-readable render targets: the manager refuses those.
  GPUTestStartLog()
  check_eq(Velko.CreateRenderableTexture({ Name = fresh("fast"), Width = 4, Height = 4, FastReadback = true }), nil)
  check(GPUTestLog() ~= "", "the manager's message")
end)
