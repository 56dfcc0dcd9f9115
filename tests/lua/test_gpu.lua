-- The GPU package on the layer's windowless device: registration and
-- constants, descriptions and statistics, the resource manager's creators
-- with their overloads and results, look-ups, resources, textures, buffers
-- and views, the argument conventions, and the refusals that keep engine
-- objects alive.

check(GPUTestOpenDevice(), "a device on the windowless context")
local rm = VeGPUResourceManager:GetPtr()

local R = VeGPUResource
local STATIC, DYNAMIC = R.GPU_RESOURCE_STATIC, R.GPU_RESOURCE_DYNAMIC
local RGBA8 = VE_FORMAT_R8G8B8A8_UNORM
-- Sampled render targets live in the device's default memory.
local SRT = R.BIND_SHADER_RESOURCE + R.BIND_RENDER_TARGET

local function buffer(size)
  return VeCountedPtr_VeMemoryBuffer_(VeMemoryBuffer:Allocate(size))
end

-- A sampled render target, unnamed, without data.
local function texture(width, height, mipLevels, slices, bind, mipType)
  return rm:CreateTexture2DArray(DYNAMIC, bind or SRT, 0, RGBA8,
                                 mipType or VeGPUTexture.MIP_NONE, mipLevels or 1, width, height, slices or 1, 1, 0)
end

local function view_description(viewType, resourceType, fill)
  local d = VeGPUResourceDescription()
  if fill then fill(d) end
  return VeGPUResourceViewDescription(viewType, RGBA8, resourceType, d)
end

test("registration: classes, bases, type names without a class, constants", function()
  local bases = {
    { "VeGPURenderableResourceView", "VeGPUResourceView" },
    { "VeGPUDepthStencilResourceView", "VeGPUResourceView" },
    { "VeGPUTexture", "VeGPUResource" },
    { "VeGPUTexture2DArray", "VeGPUTexture" },
    { "VeGPUTexture3D", "VeGPUTexture" },
    { "VeGPUTextureCube", "VeGPUTexture" },
    { "VeGPUBuffer", "VeGPUResource" },
    { "VeGPUVertexBuffer", "VeGPUBuffer" },
  }
  for _, b in ipairs(bases) do
    check(_G[b[1]], b[1])
    check_eq(getmetatable(_G[b[1]]), _G[b[2]], b[1] .. " base")
  end
  for _, name in ipairs({ "VeGPUResourceManager", "VeImageData2D", "VeBufferResourceDesc",
                          "VeTexture2DArrayResourceDesc", "VeTexture3DResourceDesc", "VeTextureCubeResourceDesc",
                          "VeGPUResourceDescription", "VeGPUResourceViewDescription", "VeGPUResourceStats" }) do
    check(_G[name], name)
  end
  for _, name in ipairs({ "VeGPUSamplingResourceView", "VeGPUIndexBuffer", "VeConstantBuffer", "__int64",
                          "VeMD5Hash", "VeGPUResourceViewArray" }) do
    check_eq(rawget(_G, name), nil, name .. " has no class")
  end

  -- 97 format constants numbered 0 to 96 in order, 17 statistics 0 to 16.
  local formats, stats = {}, {}
  for name, value in pairs(_G) do
    if string.find(name, "^VE_FORMAT_") then formats[value + 1] = name end
    if string.find(name, "^VE_STAT_") or name == "VE_RESOURCE_STAT_COUNT" then stats[value + 1] = name end
  end
  check_eq(#formats, 97, "format constants")
  check_eq(formats[1], "VE_FORMAT_UNKNOWN")
  check_eq(formats[89], "VE_FORMAT_B8G8R8X8_UNORM")
  check_eq(formats[90], "VE_FORMAT_KARVOTC_RGB")
  check_eq(formats[97], "VE_FORMAT_COUNT")
  check_eq(VE_FORMAT_R8G8B8A8_UNORM, 28)
  check_eq(VE_FORMAT_D24_UNORM_S8_UINT, 45)
  check_eq(VE_FORMAT_BC3_UNORM, 77)
  check_eq(#stats, 17, "statistic constants")
  check_eq(stats[8], "VE_STAT_TEX2DSIZE")
  check_eq(stats[17], "VE_RESOURCE_STAT_COUNT")
  check_eq(VE_RENDERABLE_VIEW + VE_SAMPLING_VIEW * 10 + VE_DEPTH_STENCIL_VIEW * 100, 210, "view types")

  local constants = {
    { R, "GPU_RESOURCE_DYNAMIC", 1 }, { R, "GPU_RESOURCE_TEXTURE_3D", 4 }, { R, "BIND_DEPTH_STENCIL", 64 },
    { R, "CPU_ACCESS_PERFORMANT_READ", 0x40000 }, { R, "MAP_WRITE_NO_OVERWRITE", 4 },
    { VeGPUTexture, "MIP_AUTO_GENERATE", 2 }, { VeGPUTextureCube, "CUBE_FACE_NEGZ", 5 },
    { VeGPUTextureCube, "CUBE_FACE_COUNT", 6 },
  }
  for _, c in ipairs(constants) do check_eq(c[1][c[2]], c[3], c[2]) end
end)

test("resource descriptions: zero, shared storage, widths, copies, type errors", function()
  local d = VeGPUResourceDescription()
  check_eq(tolua.type(d), "VeGPUResourceDescription")
  for _, member in ipairs({ "Texture2D", "TextureCube" }) do
    for _, field in ipairs({ "nMipSlice", "nMipLevels", "nFirstArraySlice", "nArraySize" }) do
      check_eq(d[member][field], 0, member .. "." .. field)
    end
  end
  check_eq(d.Buffer.nElementOffset + d.Buffer.nElementWidth + d.Texture3D.nWSize, 0)

  d.Texture2D.nArraySize = 70000
  check_eq(d.Texture2D.nArraySize, 4464, "the low 16 bits")
  d.Texture2D.nMipSlice = 2
  check_eq(d.Texture3D.nMipSlice, 2, "the members share the 8 bytes")
  d.Texture3D.nFirstWSlice = 65535.9
  check_eq(d.TextureCube.nFirstArraySlice, 65535)
  d.Texture2D.nMipLevels = -1
  check_eq(d.Texture2D.nMipLevels, 65535)
  d.Buffer.nElementOffset = -1
  check_eq(d.Buffer.nElementOffset, -1, "buffer fields read back signed")
  d.Buffer.nElementWidth = 4294967295
  check_eq(d.Buffer.nElementWidth, -1)
  check_eq(d.Texture2D.nMipSlice, 65535, "the low half of the offset")

  -- Assigning a member copies its 8 bytes.
  local other = VeGPUResourceDescription:new_local()
  other.Texture2D = d.Texture2D
  check_eq(other.TextureCube.nArraySize, 65535)
  other.Texture2D.nArraySize = 3
  check_eq(d.Texture2D.nArraySize, 65535, "a copy, not an alias")

  -- A member read from a collected description stays usable.
  local member = VeGPUResourceDescription().Texture3D
  collect()
  member.nWSize = 9
  check_eq(member.nWSize, 9)

  local owned = VeGPUResourceDescription:new()
  check_eq(owned.Texture2D.nMipLevels, 0)
  check_eq(owned.delete, nil, "no delete")
  tolua.takeownership(owned)

  check_errors({
    { function() d.Texture2D.nMipSlice = "x" end, args(), "invalid type in variable assignment." },
    { function() d.Texture2D.nMipSlice = nil end, args(), "invalid type in variable assignment." },
    { function() d.Buffer = d.Texture2D end, args(), "invalid type in variable assignment." },
    { function() d.Texture2D = nil end, args(), "invalid type in variable assignment." },
    { function() return VeGPUResourceDescription.Buffer end, args(),
      "invalid 'self' in accessing variable 'Buffer'" },
    { function() return VeTexture2DArrayResourceDesc.nMipSlice end, args(),
      "invalid 'self' in accessing variable 'nMipSlice'" },
  })
end)

test("view descriptions: constructors, == over all 20 bytes, getters", function()
  local d = VeGPUResourceDescription()
  d.Texture2D.nMipLevels = 1
  d.Texture2D.nArraySize = 2
  local a = VeGPUResourceViewDescription(VE_SAMPLING_VIEW, RGBA8, R.GPU_RESOURCE_TEXTURE_2D_ARRAY, d)
  local b = VeGPUResourceViewDescription:new_local(VE_SAMPLING_VIEW, RGBA8, R.GPU_RESOURCE_TEXTURE_2D_ARRAY, d)
  check(a == b, "same four arguments")
  check_eq(a:GetViewType(), VE_SAMPLING_VIEW)
  check_eq(a:GetResourceFormat(), RGBA8)
  check_eq(a:GetResourceType(), R.GPU_RESOURCE_TEXTURE_2D_ARRAY)
  local copy = a:GetResourceDescription()
  check_eq(tolua.type(copy), "const VeGPUResourceDescription")
  check_eq(copy.Texture2D.nArraySize, 2)
  d.Texture2D.nArraySize = 5
  check_eq(a:GetResourceDescription().Texture2D.nArraySize, 2, "the description was copied")

  local differing = {
    VeGPUResourceViewDescription(VE_RENDERABLE_VIEW, RGBA8, R.GPU_RESOURCE_TEXTURE_2D_ARRAY, a:GetResourceDescription()),
    VeGPUResourceViewDescription(VE_SAMPLING_VIEW, RGBA8 + 1, R.GPU_RESOURCE_TEXTURE_2D_ARRAY, a:GetResourceDescription()),
    VeGPUResourceViewDescription(VE_SAMPLING_VIEW, RGBA8, R.GPU_RESOURCE_TEXTURE_CUBE, a:GetResourceDescription()),
    VeGPUResourceViewDescription(VE_SAMPLING_VIEW, RGBA8, R.GPU_RESOURCE_TEXTURE_2D_ARRAY, d),
  }
  for i, other in ipairs(differing) do check(a ~= other, "differs in field " .. i) end

  local c = VeGPUResourceViewDescription(a)
  check(c == a, "copy constructor")
  local empty = VeGPUResourceViewDescription()
  check_eq(empty:GetViewType() + empty:GetResourceFormat() + empty:GetResourceType(), 0)
  check(empty == VeGPUResourceViewDescription:new_local(), "the default description is all zero")
  local owned = VeGPUResourceViewDescription:new(a)
  check(owned == a)
  owned:delete()
  check_error("invalid 'self' in function 'GetViewType'", owned.GetViewType, owned)

  check_errors({
    { VeGPUResourceViewDescription.new, args(VeGPUResourceViewDescription, nil), "error in function 'new'." },
    { VeGPUResourceViewDescription.new, args(VeGPUResourceViewDescription, 1, 2, 3, nil),
      "error in function 'new'." },
    { VeGPUResourceViewDescription.new, args(VeGPUResourceViewDescription, 1, 2, 3, a),
      "error in function 'new'." },
    { VeGPUResourceViewDescription.new_local, args(VeGPUResourceViewDescription, 1, 2),
      "error in function 'new'." },
    { VeGPUResourceViewDescription, args(1, 2, 3), "error in function 'new'." },
  })
end)

test("resource statistics: values, defaults, memory usage, index checks", function()
  local s = VeGPUResourceStats()
  check_eq(s:GetGPUMemoryUsage(), 0)
  for i = 0, VE_RESOURCE_STAT_COUNT - 1 do check_eq(s:GetValue(i), 0, "value " .. i) end
  s:IncrementValue(VE_STAT_TEX2DSIZE, 1024)
  s:IncrementValue(VE_STAT_TEX2DCOUNT)
  check_eq(s:GetGPUMemoryUsage(), 1024)
  check_eq(s:GetValue(VE_STAT_TEX2DCOUNT), 1, "the default amount is 1")
  -- The depth and renderable sizes are not part of the sum.
  s:IncrementValue(VE_STAT_DEPTHSIZE, 7)
  s:IncrementValue(VE_STAT_CBSIZE, 1)
  check_eq(s:GetGPUMemoryUsage(), 1025)
  s:DecrementValue(VE_STAT_TEX2DCOUNT, 2)
  check_eq(s:GetValue(VE_STAT_TEX2DCOUNT), 4294967295, "values wrap as unsigned 32-bit numbers")
  s:DecrementValue(VE_STAT_TEX2DCOUNT)
  check_eq(s:GetValue(VE_STAT_TEX2DCOUNT), 4294967294)
  s:IncrementValue(VE_STAT_VBSIZE, -1)
  check_eq(s:GetValue(VE_STAT_VBSIZE), 4294967295, "-1 is 4294967295")

  local bad = { -1, 16, 2 ^ 31 }
  for _, index in ipairs(bad) do
    check_errors({
      { s.GetValue, args(s, index), "'statistic index 0 to 15' expected" },
      { s.IncrementValue, args(s, index, 1), "error in function 'IncrementValue'." },
      { s.DecrementValue, args(s, index), "error in function 'DecrementValue'." },
    })
  end
  check_eq(s:GetValue(VE_STAT_VBSIZE), 4294967295, "refused changes changed nothing")
  check_errors({
    { s.GetValue, args(s), "error in function 'GetValue'." },
    { s.IncrementValue, args(s, 0, nil), "error in function 'IncrementValue'." },
    { s.GetValue, args(nil, 0), "invalid 'self' in function 'GetValue'" },
  })
end)

test("the manager: one object, delete refused, statistics kept live", function()
  check_eq(tolua.type(rm), "VeGPUResourceManager")
  check(VeGPUResourceManager:GetRef() == rm)
  check_error("delete refused", rm.delete, rm)
  check_eq(rm:GetTextureCount(), 0, "the manager still answers")
  check(tolua.takeownership(VeGPUResourceManager:GetPtr()))
  collect()
  check_eq(VeGPUResourceManager:GetPtr():GetTextureCount(), 0, "collecting it freed nothing")
  check_eq(rm:GetBackBuffer(), nil, "no back buffer before Initialize")
  check_eq(rm:GetDefaultZBuffer(), nil)
  check_eq(rm:GetBackBufferView():get(), nil)
  check_eq(tolua.type(rm:GetDefaultZBufferView()), "VeCountedPtr<VeGPUDepthStencilResourceView>")

  local stats = rm:GetResourceStats()
  check_eq(tolua.type(stats), "VeGPUResourceStats")
  local count, bytes = stats:GetValue(VE_STAT_TEX2DCOUNT), stats:GetValue(VE_STAT_TEX2DSIZE)
  local t = texture(16, 8)
  check_eq(stats:GetValue(VE_STAT_TEX2DCOUNT), count + 1, "the manager's own statistics, live")
  check_eq(stats:GetValue(VE_STAT_TEX2DSIZE), bytes + 16 * 8 * 4)
  t = nil
  collect()
  check_eq(stats:GetValue(VE_STAT_TEX2DCOUNT), count, "the last handle gone, the texture is gone")
  check_errors({
    { VeGPUResourceManager.GetPtr, args(), "error in function 'GetPtr'." },
    { VeGPUResourceManager.GetPtr, args(rm), "error in function 'GetPtr'." },
    { rm.Initialize, args(rm, 1), "error in function 'Initialize'." },
  })
end)

test("texture creators: overloads, result counts, mip chains, names", function()
  local count = rm:GetTextureCount()
  local results = args(texture(256, 64, 0))
  check_eq(results.n, 1, "eleven numbers: one result")
  local t = results[1]
  check_eq(tolua.type(t), "VeCountedPtr<VeGPUTexture2DArray>")
  check_eq(t:get():GetNumMipLevels(), 9, "0 asks for the full chain")
  check_eq(t:get():GetName(), "")
  check_eq(rm:GetTextureCount(), count + 1)

  results = args(rm:CreateTexture2DArray(STATIC, R.BIND_SHADER_RESOURCE, 0, RGBA8, VeGPUTexture.MIP_SPECIFIED, 2,
                                          4, 4, 1, 1, 0, buffer(4 * 4 * 4 + 2 * 2 * 4)))
  check_eq(results.n, 1, "with data: one result")
  check(results[1]:get(), "made with initial data")
  results = args(rm:CreateTexture2DArray(STATIC, SRT, 0, RGBA8, 0, 1, 4, 4, 1, 1, 0,
                                          VeCountedPtr_VeMemoryBuffer_:Null()))
  check(results.n == 1 and results[1]:get():GetBehavior() == STATIC, "an empty buffer means no data")

  results = args(rm:CreateTexture2DArray(DYNAMIC, SRT, 0, RGBA8, 0, 1, 4, 4, 1, 1, 0,
                                          VeCountedPtr_VeMemoryBuffer_:Null(), "lua named"))
  check_eq(results.n, 2, "with a name: two results")
  check_eq(results[2], "lua named")
  local named = results[1]
  check_eq(named:get():GetName(), "lua named")
  check_eq(select("#", rm:CreateTexture2DArray(DYNAMIC, SRT, 0, RGBA8, 0, 1, 4, 4, 1, 1, 0,
                                               VeCountedPtr_VeMemoryBuffer_:Null(), "lua key", nil)), 2,
           "an absent content key")

  GPUTestStartLog()
  local refused, name = rm:CreateTexture2DArray(DYNAMIC, SRT, 0, RGBA8, 0, 1, 4, 4, 1, 1, 0,
                                                VeCountedPtr_VeMemoryBuffer_:Null(), "lua named")
  check_eq(tolua.type(refused), "VeCountedPtr<VeGPUTexture2DArray>", "an empty handle, not nil")
  check_eq(refused:get(), nil)
  check_eq(name, "lua named", "the name comes back with a refusal too")
  check(string.find(GPUTestLog(), "A resource with the name: lua named already exists.", 1, true), GPUTestLog())

  GPUTestStartLog()
  check_eq(texture(256, 64, 10):get(), nil, "ten levels for 256 x 64")
  check(string.find(GPUTestLog(),
                    "Mip chain size requested is larger than maximum mip chain size for this texture size.", 1,
                    true), GPUTestLog())

  -- Numbers are cut to the parameter's width.
  local wide = texture(65536 + 8, 2 ^ 32 + 4, 256 + 1, 65536 + 2)
  check_eq(wide:get():GetWidth(), 8)
  check_eq(wide:get():GetHeight(), 4)
  check_eq(wide:get():GetNumMipLevels(), 1)
  check_eq(wide:get():GetArraySize(), 2)
  check_eq(texture(5.9, 3.2):get():GetWidth(), 5, "truncated toward zero")

  local cube, cubeName = rm:CreateCubemap(DYNAMIC, SRT, 0, RGBA8, 0, 0, 32, 1, 0,
                                          VeCountedPtr_VeMemoryBuffer_:Null(), "lua cube")
  check_eq(tolua.type(cube), "VeCountedPtr<VeGPUTextureCube>")
  check_eq(cubeName, "lua cube")
  check_eq(cube:get():GetNumMipLevels(), 6)
  check_eq(select("#", rm:CreateCubemap(DYNAMIC, SRT, 0, RGBA8, 0, 1, 8, 1, 0)), 1)
  local volume = rm:CreateTexture3D(DYNAMIC, SRT, 0, RGBA8, 0, 1, 8, 4, 2)
  check_eq(tolua.type(volume), "VeCountedPtr<VeGPUTexture3D>")
  check_eq(volume:get():GetDepth(), 2)
  check_eq(select("#", rm:CreateTexture3D(DYNAMIC, SRT, 0, RGBA8, 0, 1, 8, 4, 2, buffer(8 * 4 * 2 * 4), "lua volume")),
           2)

  -- Arguments that fit no overload report the first one's test.
  check_errors({
    { rm.CreateTexture2DArray, args(rm, DYNAMIC, 8, 0, RGBA8, 0, 1, 4, 4, 1, 1),
      "error in function 'CreateTexture2DArray'." },
    { rm.CreateTexture2DArray, args(rm, DYNAMIC, 8, 0, RGBA8, 0, 1, 4, 4, 1, 1, 0, nil),
      "error in function 'CreateTexture2DArray'." },
    { rm.CreateTexture2DArray, args(rm, DYNAMIC, 8, 0, RGBA8, 0, 1, 4, 4, 1, 1, 0, buffer(4), {}),
      "error in function 'CreateTexture2DArray'." },
    { rm.CreateTexture2DArray, args(rm, DYNAMIC, 8, 0, RGBA8, 0, 1, 4, 4, 1, 1, 0, "data"),
      "error in function 'CreateTexture2DArray'." },
    { rm.CreateCubemap, args(rm, DYNAMIC, 8, 0, RGBA8, 0, 1, 4, 1, 0, nil),
      "error in function 'CreateCubemap'." },
    { rm.CreateTexture3D, args(rm, DYNAMIC, 8, 0, RGBA8, 0, 1, 4, 4, 1, VeCountedPtr_VeGPUResource_:Null()),
      "error in function 'CreateTexture3D'." },
    { rm.CreateTexture3D, args(nil, DYNAMIC, 8, 0, RGBA8, 0, 1, 4, 4, 1),
      "invalid 'self' in function 'CreateTexture3D'" },
  })
end)

test("look-ups: textures by index and resources by name", function()
  local t, name = rm:CreateTexture2DArray(DYNAMIC, SRT, 0, RGBA8, 0, 1, 2, 2, 1, 1, 0,
                                          VeCountedPtr_VeMemoryBuffer_:Null(), "lua lookup")
  local n = rm:GetTextureCount()
  local last = rm:GetTexture(n - 1)
  check_eq(tolua.type(last), "VeCountedPtr<VeGPUTexture>")
  check(last:get() == t:get(), "the texture made last")

  local found, foundName = rm:GetNamedResource("lua lookup")
  check_eq(tolua.type(found), "VeCountedPtr<VeGPUResource>")
  check_eq(foundName, "lua lookup")
  check_eq(found:get():GetType(), R.GPU_RESOURCE_TEXTURE_2D_ARRAY)
  local missing, missingName = rm:GetNamedResource("lua nobody")
  check_eq(missing:get(), nil)
  check_eq(missingName, "lua nobody")
  check_eq(select(2, rm:GetNamedResource(nil)), "", "nil is the empty name")

  check_errors({
    { rm.GetTexture, args(rm, n), "'texture index below GetTextureCount()' expected" },
    { rm.GetTexture, args(rm, -1), "error in function 'GetTexture'." },
    { rm.GetTexture, args(rm), "error in function 'GetTexture'." },
    { rm.GetNamedResource, args(rm, {}), "error in function 'GetNamedResource'." },
  })
end)

test("resources: settings, usage queries, handles, names, views", function()
  local t = rm:CreateTexture2DArray(DYNAMIC, SRT, 0, RGBA8,
                                    VeGPUTexture.MIP_AUTO_GENERATE, 0, 8, 4, 3, 1, 0,
                                    VeCountedPtr_VeMemoryBuffer_:Null(), "lua resource"):get()
  check_eq(tolua.type(t), "VeGPUTexture2DArray")
  check_eq(t:GetBehavior(), DYNAMIC)
  check_eq(t:GetType(), R.GPU_RESOURCE_TEXTURE_2D_ARRAY)
  check_eq(t:GetBindFlags(), 40)
  check_eq(t:GetCPUAccessFlags(), 0)
  check_eq(t:GetMipType(), VeGPUTexture.MIP_AUTO_GENERATE)
  check_eq(t:GetWidth() * 100 + t:GetHeight() * 10 + t:GetArraySize(), 843)
  check_eq(t:GetFormat(), RGBA8)
  check_eq(t:GetNumMipLevels(), 4)
  check_eq(t:GetSampleCount(), 1)
  check_eq(t:GetQualityLevel(), 0)
  check_eq(t:GetSizeInBytes(), (32 + 8 + 2 + 1) * 4 * 3)
  check_eq(t:GetName(), "lua resource")
  check(t:QueryUsage(R.BIND_RENDER_TARGET))
  check(not t:QueryUsage(R.BIND_DEPTH_STENCIL))
  check(not t:QueryCPUAccess(R.CPU_ACCESS_READ))
  check_eq(VeGPUResource:QueryBindUsage(40, 32), true)
  check_eq(VeGPUResource:QueryBindUsage(40, 64), false)
  check_eq(VeGPUTexture:CheckFormatForType(RGBA8, R.GPU_RESOURCE_TEXTURE_3D), true)
  check_eq(VeGPUResourceView:CheckFormatForViewType(RGBA8, VE_SAMPLING_VIEW), true)

  local h1, h2 = t:GetHandle(), t:GetHandle()
  check_eq(tolua.type(h1), "__int64")
  check(rawequal(h1, h2) == false, "two boxes")
  check_eq(tolua.type(t:GetExistingViews()), "const VeGPUResourceViewArray")

  -- Sampling: the default view and views by description, cached.
  local default = t:GetDefaultSamplingView()
  check_eq(tolua.type(default), "VeCountedPtr<VeGPUSamplingResourceView>")
  check(default:get(), "a default view")
  local desc = view_description(VE_RENDERABLE_VIEW, R.GPU_RESOURCE_TEXTURE_2D_ARRAY, function(d)
    d.Texture2D.nMipLevels = 1
    d.Texture2D.nFirstArraySlice = 2
    d.Texture2D.nArraySize = 1
  end)
  local rv = t:GetRenderableView(desc)
  check_eq(tolua.type(rv), "VeCountedPtr<VeGPURenderableResourceView>")
  local view = rv:get()
  check_eq(tolua.type(view), "VeGPURenderableResourceView")
  check(view:GetDescription() == desc)
  check_eq(tolua.type(view:GetDescription()), "const VeGPUResourceViewDescription")
  check_eq(view:GetRMTargetType(), 1, "a 2D render target")
  check_eq(tolua.type(view:GetHandle()), "const __int64")
  check(t:GetRenderableView(desc):get() == view, "the cached view")

  -- A description the resource refuses gives an empty handle, not nil.
  GPUTestStartLog()
  local refused = t:GetSamplingView(view_description(VE_SAMPLING_VIEW, R.GPU_RESOURCE_TEXTURE_CUBE))
  check_eq(tolua.type(refused), "VeCountedPtr<VeGPUSamplingResourceView>")
  check_eq(refused:get(), nil)
  check(GPUTestLog() ~= "", "the engine's message")
  check_eq(t:GetDepthStencilView(desc):get(), nil, "not a depth target")

  check_errors({
    { t.GetSamplingView, args(t, nil), "error in function 'GetSamplingView'." },
    { t.GetRenderableView, args(t, VeGPUResourceDescription()), "error in function 'GetRenderableView'." },
    { t.GetDepthStencilView, args(t), "error in function 'GetDepthStencilView'." },
    { t.QueryUsage, args(t, "many"), "error in function 'QueryUsage'." },
    { VeGPUResource.QueryBindUsage, args(t, 1, 1), "error in function 'QueryBindUsage'." },
    { t.GetWidth, args(nil), "invalid 'self' in function 'GetWidth'" },
    { t.GetWidth, args(t, 1), "error in function 'GetWidth'." },
  })
end)

test("a view's resource: read-only, and never a freed one", function()
  local handle = texture(4, 4)
  local view = handle:get():GetRenderableView(view_description(VE_RENDERABLE_VIEW, R.GPU_RESOURCE_TEXTURE_2D_ARRAY,
    function(d) d.Texture2D.nMipLevels = 1; d.Texture2D.nArraySize = 1 end))
  collect()  -- the texture's own Lua object goes
  local resource = view:get():GetResource()
  check_eq(tolua.type(resource), "const VeGPUResource")
  check_eq(resource:GetType(), R.GPU_RESOURCE_TEXTURE_2D_ARRAY, "const calls work")
  check_error("error in function 'Destroy'.", resource.Destroy, resource)
  check_error("error in function 'delete'.", resource.delete, resource)
  resource = nil
  handle = nil
  collect()
  check(view:get(), "the view outlives its resource")
  check_eq(view:get():GetResource(), nil)
end)

test("a freed resource's Lua objects read as missing", function()
  local stats = rm:GetResourceStats()
  local count = stats:GetValue(VE_STAT_TEX2DCOUNT)
  -- Made in a function of their own, so that no stale register holds the
  -- texture's own Lua object (which would keep its handle alive).
  local function view_of()
    local handle = texture(4, 4)
    local rv = handle:get():GetRenderableView(view_description(VE_RENDERABLE_VIEW, R.GPU_RESOURCE_TEXTURE_2D_ARRAY,
      function(d) d.Texture2D.nMipLevels = 1; d.Texture2D.nArraySize = 1 end))
    return rv, handle
  end
  local rv, handle = view_of()
  collect()
  local resource = rv:get():GetResource()
  check_eq(tolua.type(resource), "const VeGPUResource", "borrowed: it holds no handle")
  check_eq(resource:GetType(), R.GPU_RESOURCE_TEXTURE_2D_ARRAY)
  handle = nil
  collect()
  check_eq(stats:GetValue(VE_STAT_TEX2DCOUNT), count, "the last handle gone, the texture is gone")
  check_error("invalid 'self' in function 'GetType'", resource.GetType, resource)
  check_error("invalid 'self' in function 'QueryUsage'", resource.QueryUsage, resource, 1)
  check_eq(rv:get():GetResource(), nil, "the view outlives its resource")

  -- A handle's object holds its handle; a deleted handle takes it along.
  local function held()
    local made = texture(2, 2)
    return VeCountedPtr_VeGPUTexture2DArray_(made)
  end
  local own = held()
  local object = own:get()
  collect()
  check_eq(stats:GetValue(VE_STAT_TEX2DCOUNT), count + 1)
  own:delete()
  check_eq(stats:GetValue(VE_STAT_TEX2DCOUNT), count, "its last count went with the delete")
  check_error("invalid 'self' in function 'GetWidth'", object.GetWidth, object)
end)

test("delete on resources is refused and leaves them working", function()
  local handle = texture(4, 4)
  local t = handle:get()
  check_error("delete refused", t.delete, t)
  check_error("delete refused", VeGPUResource.delete, t)
  check_error("delete refused", VeGPUTexture.delete, t)
  check_eq(t:GetWidth(), 4, "still there")
  check_eq(handle:get():GetHeight(), 4)
  -- Owned by Lua and collected, it is still not freed.
  check(tolua.takeownership(t))
  t = nil
  collect()
  check_eq(handle:get():GetWidth(), 4, "still there after collection")
  local vb = rm:CreateResourceVertex(STATIC, 4, 4, VeCountedPtr_VeMemoryBuffer_:Null()):get()
  check_error("delete refused", vb.delete, vb)
  check_error("delete refused", VeGPUBuffer.delete, vb)
  check_eq(vb:GetBufferSize(), 16)
  check_error("error in function 'delete'.", vb.delete, vb, 1)
  check_error("invalid 'self' in function 'delete'", VeGPUResource.delete, nil)
end)

-- A buffer of the bytes first, first + step, ... (n of them, mod 256).
local function bytes(n, first, step)
  local data = buffer(n)
  for i = 0, n - 1 do data:get():SetUINT8(0, i, (first + i * step) % 256) end
  return data
end

test("textures: readback into images, blits, mips, cube copies, DDS export", function()
  -- 2 x 2 texels whose bytes count up in steps of 17.
  local src = rm:CreateTexture2DArray(STATIC, R.BIND_SHADER_RESOURCE, 0, RGBA8, VeGPUTexture.MIP_NONE, 1, 2, 2,
                                      1, 1, 0, bytes(16, 0, 17))
  local image = src:get():ReadMipLevel(0, 0)
  check_eq(tolua.type(image), "VeCountedPtr<VeImageData2D>")
  local img = image:get()
  check_eq(img:GetWidth() * 10 + img:GetHeight(), 22)
  check_eq(img:GetNumChannels(), 4)
  check_near(img:Pixel(1, 0, 2), 6 * 17 / 255, 1e-6, "byte 6")
  check_near(img:Pixel(0, 1, 1), 9 * 17 / 255, 1e-6, "byte 9")
  check_eq(src:get():ReadMipLevel(1, 0):get(), nil, "a slice it does not have")

  local dst = texture(2, 2)
  check_eq(src:get():Blit(dst:get()), true, "mip 0 of slice 0 into mip 0 of slice 0")
  check_near(dst:get():ReadMipLevel(0, 0):get():Pixel(1, 1, 3), 1, 1e-6, "byte 15")

  -- Generated chains: the copy into slice 1 lands there, and the slice
  -- arguments default to slice 0 alone (a first slice of 1 fits then, a count
  -- of 2 from it does not).
  local auto = rm:CreateTexture2DArray(DYNAMIC, SRT, 0, RGBA8, VeGPUTexture.MIP_AUTO_GENERATE, 0, 2, 2, 2, 1, 0,
                                       bytes(32, 0, 0))
  check_eq(auto:get():GetNumMipLevels(), 2)
  local white = rm:CreateTexture2DArray(STATIC, R.BIND_SHADER_RESOURCE, 0, RGBA8, 0, 1, 2, 2, 1, 1, 0,
                                        bytes(16, 255, 0))
  check_eq(white:get():Blit(auto:get(), 0, 0, 1, 0), true, "into slice 1")
  check_eq(auto:get():ReadMipLevel(0, 0):get():Pixel(1, 1, 0), 0, "slice 0 untouched")
  check_eq(auto:get():ReadMipLevel(1, 0):get():Pixel(1, 1, 0), 1, "slice 1 received the copy")
  check_eq(auto:get():GenerateMips(0, 0, 1), true)
  check_near(auto:get():ReadMipLevel(1, 1):get():Pixel(0, 0, 0), 1, 1e-6, "slice 1 regenerated")
  check_eq(auto:get():GenerateMips(0), true)
  check_eq(auto:get():GenerateMips(0, 0, 1, 2), false)
  GPUTestStartLog()
  check_eq(dst:get():GenerateMips(0), false, "not a generated chain")
  check(GPUTestLog() ~= "", "the engine's message")

  local cube = rm:CreateCubemap(DYNAMIC, SRT, 0, RGBA8, VeGPUTexture.MIP_AUTO_GENERATE, 0, 8, 1, 0)
  check_eq(cube:get():GenerateMips(0), true)
  local faces = texture(8, 8, 4, 6)
  check_eq(cube:get():CopyToArray(faces:get()), true)
  GPUTestStartLog()
  check_eq(cube:get():CopyToArray(dst:get()), false)
  check(string.find(GPUTestLog(), "Texture array not compatible with cube map.", 1, true), GPUTestLog())
  local face = cube:get():ReadMipLevel(VeGPUTextureCube.CUBE_FACE_POSY, 0)
  check_eq(face:get():GetWidth(), 8)

  -- Warming binds and clears every render target once, with the clear colour
  -- (black at first).
  check_near(src:get():Blit(dst:get()) and dst:get():ReadMipLevel(0, 0):get():Pixel(1, 1, 3), 1, 1e-6)
  rm:WarmGPUCaches()
  check_near(dst:get():ReadMipLevel(0, 0):get():Pixel(1, 1, 3), 0, 1e-6, "cleared")
  check_error("error in function 'WarmGPUCaches'.", rm.WarmGPUCaches, rm, 1)

  local path = test_tmpdir() .. "/lua.dds"
  local saved, name = src:get():SaveToDDS(path)
  check_eq(saved, true)
  check_eq(name, path)
  check(VeFile:Exists(path), "the DDS file")
  saved = args(src:get():SaveToDDS(nil))
  check_eq(saved.n, 2, "SaveToDDS returns two values")
  check_eq(saved[1], false)
  check_eq(saved[2], "", "nil is the empty file name")

  local t, c = dst:get(), cube:get()
  check_errors({
    { t.Blit, args(t, nil), "error in function 'Blit'." },
    { t.Blit, args(t), "error in function 'Blit'." },
    { t.Blit, args(t, c), "error in function 'Blit'." },
    { t.Blit, args(t, t, nil), "error in function 'Blit'." },
    { c.CopyToArray, args(c, nil), "error in function 'CopyToArray'." },
    { c.GenerateMips, args(c, 0, nil), "error in function 'GenerateMips'." },
    { t.ReadMipLevel, args(t, 0), "error in function 'ReadMipLevel'." },
    { t.Blit, args(nil, t), "invalid 'self' in function 'Blit'" },
  })
  check_eq(t:Unmap(), false, "nothing was mapped")
  check_eq(t:Destroy(), true)
end)

test("buffers: vertex, index and constant buffers, vertex size overrides", function()
  local vb, count = rm:CreateResourceVertex(DYNAMIC, 16, 100, buffer(1600))
  check_eq(select("#", rm:CreateResourceVertex(DYNAMIC, 16, 100, buffer(1600))), 1)
  check_eq(tolua.type(vb), "VeCountedPtr<VeGPUVertexBuffer>")
  local b = vb:get()
  check_eq(b:GetBufferSize(), 1600)
  check(R:QueryBindUsage(b:GetBindFlags(), R.BIND_VERTEX_BUFFER), "always a vertex buffer")
  check_eq(b:GetType(), R.GPU_RESOURCE_BUFFER)
  check(b:IsVertexBuffer() and not b:IsIndexBuffer())
  check_eq(b:GetVertexSize(), 16)
  check_eq(b:GetNumVertices(), 100)
  b:OverrideVertexSize(3.9)
  check_eq(b:GetVertexSize(), 3, "truncated")
  check_eq(b:GetNumVertices(), 533)
  GPUTestStartLog()
  b:OverrideVertexSize(0)
  check_eq(b:GetVertexSize(), 3, "a size of 0 is refused")
  check(string.find(GPUTestLog(), "vertex size of 0", 1, true), GPUTestLog())
  check_eq(b:GetDefaultSamplingView():get(), nil, "buffers have no views")

  local named, name = rm:CreateResourceVertex(STATIC, 8, 2, VeCountedPtr_VeMemoryBuffer_:Null(),
                                              R.BIND_STREAM_OUTPUT, "lua vertices")
  check_eq(name, "lua vertices")
  check_eq(named:get():GetName(), "lua vertices")
  check_eq(named:get():GetBindFlags(), R.BIND_STREAM_OUTPUT + R.BIND_VERTEX_BUFFER)

  local ib = rm:CreateResourceIndex(STATIC, 2, 6, buffer(12))
  check_eq(tolua.type(ib), "VeCountedPtr<VeGPUIndexBuffer>")
  check_eq(tolua.type(ib:get()), "VeGPUIndexBuffer")
  local cb = rm:CreateConstantBuffer(DYNAMIC, 64, VeCountedPtr_VeMemoryBuffer_:Null(), true)
  check_eq(tolua.type(cb), "VeCountedPtr<VeConstantBuffer>")

  local rvb, rvbName = rm:CreateRenderableVB(RGBA8, 4, 4, 1, "lua r2vb")
  check_eq(tolua.type(rvb), "VeCountedPtr<VeGPUVertexBuffer>")
  check_eq(rvb:get(), nil, "no render-to-vertex-buffer")
  check_eq(rvbName, "lua r2vb")
  check_eq(select("#", rm:CreateRenderableVB(RGBA8, 4, 4)), 1)

  check_errors({
    { rm.CreateResourceVertex, args(rm, DYNAMIC, 16, 100, nil), "error in function 'CreateResourceVertex'." },
    { rm.CreateResourceVertex, args(rm, DYNAMIC, 16, 100), "error in function 'CreateResourceVertex'." },
    { rm.CreateResourceIndex, args(rm, STATIC, 2, 6), "error in function 'CreateResourceIndex'." },
    { rm.CreateConstantBuffer, args(rm, STATIC, 16, buffer(16), 1), "error in function 'CreateConstantBuffer'." },
    { rm.CreateRenderableVB, args(rm, RGBA8, 4), "error in function 'CreateRenderableVB'." },
    { b.OverrideVertexSize, args(b), "error in function 'OverrideVertexSize'." },
  })
end)

-- Last: the manager ends here.
test("ShutDown ends the manager; its Lua objects read as missing", function()
  local old = rm
  local stats = old:GetResourceStats()
  local kept = texture(2, 2)
  rm = nil
  VeGPUResourceManager:ShutDown()
  check_error("invalid 'self' in function 'GetTextureCount'", old.GetTextureCount, old)
  check_error("invalid 'self' in function 'GetValue'", stats.GetValue, stats, 0)
  check_eq(kept:get():GetWidth(), 2, "a texture still held survives the manager")
  local fresh = VeGPUResourceManager:GetPtr()
  check_eq(fresh:GetTextureCount(), 0, "a new manager")
  check_error("error in function 'ShutDown'.", VeGPUResourceManager.ShutDown, VeGPUResourceManager, 1)
  kept = nil
  collect()
end)
