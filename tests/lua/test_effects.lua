-- The effects package on the layer's windowless device: the manager's
-- loading and override techniques, effects, parameters made by scripts with
-- their constructor overloads, the argument errors as Lua sees them, and the
-- refusals that keep engine memory safe.

check(GPUTestOpenDevice(), "a device on the windowless context")
local em = VeEffectManager:GetPtr()
local P = VeEffectParameter
em:AddSearchPath(SCRIPT_DIR .. "/effects/")

test("registration: classes, constants, the factory part", function()
  check_eq(getmetatable(VeEffectManager), _G["VeSharedObjectOwner<VeEffect>"] or getmetatable(VeEffectManager),
           "manager base")
  check_eq(VeEffectManager.LOAD_DEFAULT_EFFECT, 1)
  check_eq(VeEffectManager.EFFECT_LOAD_FLAGS_FORCE_UINT32, -1)
  local types = { FLOAT = 0, INT = 1, BOOL = 2, VECTOR = 3, VECTOR_INT = 4, VECTOR_BOOL = 5, MATRIX = 6,
                  MAX_PARAMETER_DATA_TYPES = 7 }
  for name, value in pairs(types) do check_eq(P[name], value, name) end
  check(em.__VeUpdateHandlerFactory__ ~= nil, "the factory part")
  check_eq(VeEffectManager.new, nil, "no new")
  check_eq(VeEffectManager.delete, nil, "no delete")
  check(rawequal(VeEffectManager:GetRef(), em) or VeEffectManager:GetRef() == em, "GetRef")
end)

test("loading: the default effect first, names pushed back", function()
  GPUTestStartLog()
  local e, name = em:LoadEffect("small.vefx")
  check_eq(e:get(), nil, "no effect before the default")
  check_eq(name, "small.vefx")
  check(string.find(GPUTestLog(), "Default effect is not set", 1, true), "the default-effect message")
  local def, defName = em:LoadEffect("Global/gDefault.vefx", VeEffectManager.LOAD_DEFAULT_EFFECT)
  check(def:get() ~= nil, "default effect loads with the flag")
  check_eq(defName, "Global/gDefault.vefx")
  check_eq(em:SetDefaultEffect(def), true)
  local ok, file = em:LoadOverrideTechniqueEffect("Global/gOverrides.vefx")
  check_eq(ok, true)
  check_eq(file, "Global/gOverrides.vefx")
  check_eq(em:GetNumOverrideTechniques(), 2)
  local small = em:LoadEffect("small.vefx")
  check(small:get() ~= nil, "a plain load after the default")
  check_error("error in function 'ReloadEffects'.\n     argument #2 is '[no object]'; 'boolean' expected.",
              em.ReloadEffects, em)
  em:ReloadEffects(false)
  em:ListLoadedEffects()
  local a, b = em:AddDefine("NAME", "value")
  check_eq(a, "NAME"); check_eq(b, "value")
end)

test("effects: Begin, lookups and parameters as read-only objects", function()
  local small = em:LoadEffect("small.vefx")
  local e = small:get()
  local ok, name, passes = e:Begin("T", 0)
  check_eq(ok, true); check_eq(name, "T"); check_eq(passes, 2)
  check_eq(e:End(), true)
  local t, tname = e:GetTechnique("T")
  check(t ~= nil, "technique"); check_eq(tname, "T")
  local ok2, passes2 = e:Begin(t, 0)
  check_eq(ok2, true); check_eq(passes2, 2)
  e:End()
  local p, pname = e:GetParameter("gScale")
  check(p ~= nil); check_eq(pname, "gScale")
  check_eq(tolua.type(p), "const VeEffectParameter")
  check_near(p:GetDefaultValueFloat(), 0.5)
  check_error("error in function 'SetFloat'.", p.SetFloat, p, 1)
  local none, noname = e:GetParameter("nothing")
  check_eq(none, nil); check_eq(noname, "nothing")
  check(e:GetTextureSlot("gDiffuse") ~= nil, "slot")
  check(e:GetVertexStreamDecl("Geometry") ~= nil, "stream")
  check_eq(e:IsFileIncluded("x.vefx"), false)
  -- A technique of another effect is refused.
  local other = VeEffect()
  check_error("error in function 'Begin'.", other.Begin, other, t, 0)
  -- The override techniques from Lua.
  em:SetOverrideTechnique("Flat")
  check_eq(em:GetActiveOverrideTechnique(), 1)
  check_eq(em:GetActiveOverrideTechniqueName(), "Flat")
  local _, passes3 = e:Begin(t, 0)
  check_eq(passes3, 4, "own and override passes interleaved")
  e:End()
  em:ForceDisableOverrideTechniques(true)
  check_eq(em:AreOverrideTechniquesDisabled(), true)
  em:ForceDisableOverrideTechniques(false)
  em:SetOverrideTechnique("")
  check_eq(em:GetOverrideTechniqueName(0), "Wire")
  -- delete is refused for an effect a handle holds.
  check_error("error in function 'delete'", e.delete, e)
  check(e:GetParameter("gScale") ~= nil, "the effect stays intact")
end)

test("parameters: the constructor overloads resolve from the last", function()
  local cases = {
    { { 3 }, P.INT, 1, function(p) check_eq(p:GetDefaultValueInt(), 3) end },
    -- A boolean read of another type's default: its first byte against 0.
    { { 7 }, P.INT, 1, function(p) check_eq(p:GetDefaultValueBool(), true) end },
    { { 256 }, P.INT, 1, function(p) check_eq(p:GetDefaultValueBool(), false) end },
    { { 0.75 }, P.INT, 1, function(p) check_eq(p:GetDefaultValueInt(), 0) end },
    { { true }, P.BOOL, 1 },
    { { VeVector4(1, 2, 3, 4) }, P.VECTOR, 1 },
    { { { true, false, true, true } }, P.VECTOR_BOOL, 1 },
    { { { 1, 2, 3, 4 } }, P.VECTOR_INT, 1 },
    { { { 1, 2, 3, 4 }, 8 }, P.VECTOR_INT, 8 },
    { { VeMatrix4() }, P.MATRIX, 1 },
    { { 2, 5 }, P.INT, 5 },
  }
  for i, c in ipairs(cases) do
    local p = P(unpack(c[1]))
    check_eq(p:GetDataType(), c[2], "type of case " .. i)
    check_eq(p:GetArraySize(), c[3], "size of case " .. i)
    check_eq(p:IsArray(), c[3] > 1)
    if c[4] then c[4](p) end
  end
  check_eq(P:DataTypeFromString("Matrix", 0), true)
  check_eq(select(2, P:DataTypeFromString("Matrix", 0)), "Matrix")
  check_eq(P:DataTypeFromString("matrix", 0), false)
  check_eq(P:DataTypeToString(P.MATRIX), "Matrix")
  check_eq(P:DataTypeToString(9), "")
  check_eq(P:GetDataTypeSize(9), 0)
  check_eq(P:GetDataTypeSize(P.MATRIX), 64)
end)

test("parameters: setters, one-value vectors, raw copies from known blocks", function()
  local f = P:new_local(0.0, 4)
  check_eq(f:GetParameterSize(), 16)
  local v = P:new_local(VeVector4(9, 9, 9, 9))
  check_eq(v:SetFloatVector(2), 2)
  local view = v:GetDefaultValueVector()
  check_near(view.x, 9)
  local src = P:new_local(VeVector4(1, 2, 3, 4))
  -- From a parameter's value block, within its size.
  v:SetRawValue(src:GetValuePtr(), 16)
  check_error("error in function 'SetRawValue'.", v.SetRawValue, v, src:GetValuePtr(), 17)
  check_error("error in function 'SetRawValue'.", v.SetRawValue, v, src:GetValuePtr(), -1)
  -- From a memory buffer's exposed block.
  local mb = VeMemoryBuffer:Allocate(64)
  local data = mb:GetData()
  GPUTestStartLog()
  f:SetRawValue(data, 64)  -- beyond the parameter: the engine's size refusal
  check(string.find(GPUTestLog(), "do not fit", 1, true), "size refusal")
  f:SetRawValue(data, 16)
  mb:delete()
  check_error("error in function 'SetRawValue'.", f.SetRawValue, f, data, 4)
  -- Defaults that do not exist are refused.
  check_error("error in function 'GetDefaultValueVector'.", f.GetDefaultValueVector, f)
  check_error("error in function 'GetDefaultValueMatrix'.", v.GetDefaultValueMatrix, v)
  -- An array whose bytes would not fit 32 bits makes nothing.
  check_error("error in function 'new'", P.new, P, VeMatrix4(), 67108864)
  -- A block of a parameter that died is refused.
  local gone = P:new(1.0)
  local block = gone:GetValuePtr()
  gone:delete()
  check_error("error in function 'SetRawValue'.", f.SetRawValue, f, block, 4)
  check_error("invalid 'self'", gone.GetDataType, gone)
  -- new_local objects go with the collector, new ones stay until delete.
  local kept = P:new(5)
  collect()
  check_eq(kept:GetDefaultValueInt(), 5)
  kept:delete()
  -- Maps that an effect owns are const: a constructor refuses them.
  local small = em:LoadEffect("small.vefx")
  local opts = small:get():GetOptions()
  check(opts ~= nil, "the effect's options")
  check_error("argument #3 is 'const VeAnnotationMap'; 'VeAnnotationMap' expected.", P, 1, opts)
end)

test("a parameter or technique kept after its effect died reads as missing", function()
  local h = em:LoadEffect("small.vefx")
  local e = h:get()
  local p = e:GetParameter("gTint")
  local t = e:GetTechnique("T")
  local view = p:GetDefaultValueVector()
  check_near(view.y, 0.5)
  h = nil
  e = nil
  collect()  -- the last handle goes: the record and the effect with it
  check_error("invalid 'self'", p.GetDataType, p)
  -- The dead technique reaches the engine as none, which refuses it.
  local other = VeEffect()
  check_eq(other:Begin(t, 0), false)
end)

test("SetRenderTargets of the render package moves the real manager's disable count", function()
  Velko = { EM = em }
  local rm = VeRenderManager:GetPtr()
  local gm = VeGPUResourceManager:GetPtr()
  local R = VeGPUResource
  local t = gm:CreateTexture2DArray(R.GPU_RESOURCE_DYNAMIC, R.BIND_RENDER_TARGET + R.BIND_SHADER_RESOURCE, 0,
                                    VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture.MIP_NONE, 1, 4, 4, 1, 1, 0)
  local d = VeGPUResourceDescription()
  d.Texture2D.nMipLevels = 1
  d.Texture2D.nArraySize = 1
  local view = t:get():GetRenderableView(VeGPUResourceViewDescription(VE_RENDERABLE_VIEW, VE_FORMAT_R8G8B8A8_UNORM,
                                                                      R.GPU_RESOURCE_TEXTURE_2D_ARRAY, d))
  local noDepth = VeCountedPtr_VeGPUDepthStencilResourceView_:Null()
  check_eq(em:AreOverrideTechniquesDisabled(), false)
  rm:SetRenderTargets(1, { view }, noDepth)  -- a target that does not allow overrides
  check_eq(em:AreOverrideTechniquesDisabled(), true)
  local allowing = { view }
  rm:SetRenderTargets(1, allowing, noDepth)
  allowing[1].bAllowOverrideTechniques = true
  rm:SetRenderTargets(1, allowing, noDepth)
  check_eq(em:AreOverrideTechniquesDisabled(), false)
  rm:SetRenderTargets(0, {}, noDepth)
  Velko = nil
end)

-- Nothing keeps an effect at exit: the default goes, and with the last
-- handles the cache empties before the device is shut down.
test("the default effect can be cleared", function()
  check_eq(em:SetDefaultEffect(VeCountedPtr_VeEffect_()), false)
  collect()
end)
