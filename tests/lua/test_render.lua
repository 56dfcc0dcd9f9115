-- The render package on the layer's windowless device: constants and the API
-- conventions, the render manager's draws, clears, clear values, viewports
-- and statistics, render targets bound from a table and the wrapper that
-- switches override techniques through Velko.EM, frame statistics, queries,
-- counters and predicates, and the refusals that keep the manager alive.

check(GPUTestOpenDevice(), "a device on the windowless context")
local rm = VeRenderManager:GetPtr()
local gm = VeGPUResourceManager:GetPtr()
local R = VeGPUResource
local RM = VeRenderManager

-- The effect manager as the script framework provides it: here a recorder of
-- ForceDisableOverrideTechniques.
local calls = {}
local function recorded()
  local out = {}
  for i, v in ipairs(calls) do out[i] = tostring(v) end
  return table.concat(out, ",")
end
Velko = { EM = { ForceDisableOverrideTechniques = function(self, disable)
  check(self == Velko.EM, "called as a method")
  calls[#calls + 1] = disable
end } }

-- A dynamic render target of w x h and its renderable view (as a handle).
local function target(w, h)
  local t = gm:CreateTexture2DArray(R.GPU_RESOURCE_DYNAMIC, R.BIND_RENDER_TARGET + R.BIND_SHADER_RESOURCE, 0,
                                    VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture.MIP_NONE, 1, w, h, 1, 1, 0)
  local d = VeGPUResourceDescription()
  d.Texture2D.nMipLevels = 1
  d.Texture2D.nArraySize = 1
  local view = t:get():GetRenderableView(VeGPUResourceViewDescription(VE_RENDERABLE_VIEW, VE_FORMAT_R8G8B8A8_UNORM,
                                                                      R.GPU_RESOURCE_TEXTURE_2D_ARRAY, d))
  check(view:get(), "a renderable view")
  return t, view
end

local noDepth = VeCountedPtr_VeGPUDepthStencilResourceView_:Null()

test("constants, classes and the API conventions", function()
  local constants = {
    { _G, "VE_GPU_IDLE_COUNTER", 0 }, { _G, "VE_GPU_PS_ALU_COUNTER", 6 },
    { _G, "VE_GPU_FILLRATE_THROUGHPUT_COUNTER", 13 },
    { RM, "POINT_LIST", 0 }, { RM, "TRIANGLE_STRIP_ADJ", 8 }, { RM, "NUM_PRIM_TYPES", 9 },
    { RM, "BACK_BUFFER", 0 }, { RM, "TEXTURE_CUBEMAP_NEG_Z", 7 }, { RM, "BUFFER", 9 },
    { RM, "NUM_RENDER_TARGET_TYPES", 10 },
    { _G, "VE_STAT_POINT_COUNT", 0 }, { _G, "VE_STAT_CLEAR_CALLS", 5 }, { _G, "VE_STAT_RT_SWITCHES", 9 },
    { _G, "VE_FRAME_STAT_COUNT", 10 },
    { _G, "VE_STREAMOUT_OVERFLOW_PREDICATE", 0 }, { _G, "VE_VISIBILITY_PREDICATE", 1 },
  }
  for _, c in ipairs(constants) do check_eq(c[1][c[2]], c[3], c[2]) end
  check_eq(rawget(_G, "VE_GPU_COUNTER_TYPE_COUNT"), nil)
  local counters = 0
  for name in pairs(_G) do
    if string.find(name, "^VE_GPU_.*_COUNTER$") then counters = counters + 1 end
  end
  check_eq(counters, 14, "performance-counter types")

  local info = {
    IsNDCSpaceSigned = false, NeedCubeMapFlip = false, DoPixelAndTexelCentersMatch = true,
    IsR2VBSupported = false, QueryMRTIndependentBitDepths = true,
  }
  for name, value in pairs(info) do check_eq(Ve3DAPIInfo[name](Ve3DAPIInfo), value, name) end
  check_error("error in function 'IsNDCSpaceSigned'.", Ve3DAPIInfo.IsNDCSpaceSigned)
  check_eq(RM.new, nil, "the manager has no constructor")
  check_eq(Ve3DAPIInfo.new, nil)
end)

test("the manager: one object, delete refused, clear values, viewports", function()
  check_eq(tolua.type(rm), "VeRenderManager")
  check(RM:GetRef() == rm)
  check_error("delete refused", rm.delete, rm)
  check_error("invalid 'self' in function 'delete'", rm.delete, nil)
  tolua.takeownership(RM:GetPtr())
  collect()
  check_eq(RM:GetPtr():GetClearDepth(), 1, "the manager still answers")

  local color = rm:GetClearColor()
  check_eq(tolua.type(color), "const VeVector4")
  rm:SetClearColor(VeVector4(0.25, 0.5, 0.75, 1))
  check_eq(color.y, 0.5, "the manager's own clear colour, live")
  check_error("error in function 'SetClearColor'.", rm.SetClearColor, rm, nil)
  rm:SetClearDepth(0.5)
  check_eq(rm:GetClearDepth(), 0.5)
  rm:SetClearStencil(300)
  check_eq(rm:GetClearStencil(), 44, "the low 8 bits")
  rm:SetClearStencil(-1)
  check_eq(rm:GetClearStencil(), 255)

  rm:Viewport(1, 2, 30, 40)
  check_eq(table.concat({ rm:GetViewport(0, 0, 0, 0) }, ","), "1,2,30,40")
  rm:Scissor(3, 4, 5, 6)
  check_eq(table.concat({ rm:GetScissor(9, 9, 9, 9) }, ","), "3,4,5,6")
  rm:ViewportAndScissor(0, 0, 16, 8)
  check_eq(table.concat({ rm:GetViewport(0, 0, 0, 0) }, ","), "0,0,16,8")
  check_eq(table.concat({ rm:GetScissor(0, 0, 0, 0) }, ","), "0,0,16,8")

  check_eq(rm:AreDrawsBlocked(), false)
  rm:SetDrawBlocking(true)
  check_eq(rm:AreDrawsBlocked(), true)
  rm:SetDrawBlocking(false)
  check_errors({
    { rm.GetViewport, args(rm), "error in function 'GetViewport'." },
    { rm.GetScissor, args(rm, 0, 0, 0), "error in function 'GetScissor'." },
    { rm.Viewport, args(rm, 0, 0, 0, "wide"), "error in function 'Viewport'." },
    { rm.SetDrawBlocking, args(rm, 1), "error in function 'SetDrawBlocking'." },
    { rm.GetClearDepth, args(nil), "invalid 'self' in function 'GetClearDepth'" },
    { RM.GetPtr, args(), "error in function 'GetPtr'." },
  })
end)

test("draws and clears count in the frame statistics; clears reach the bound targets", function()
  local stats = rm:GetFrameStats()
  check_eq(tolua.type(stats), "VeFrameStats")
  stats:Clear()
  rm:BeginScene()
  rm:DrawNonIndexed(RM.TRIANGLE_LIST, 9, 0)
  rm:DrawNonIndexed(RM.LINE_STRIP, 5, 0)
  rm:DrawIndexed(RM.TRIANGLE_STRIP, 0, 4, 0, 6, 0, 2)
  rm:DrawNonIndexedInstanced(RM.POINT_LIST, 7, 0, 2)
  rm:DrawAuto(RM.TRIANGLE_LIST)
  rm:EndScene()
  check_eq(stats:GetValue(VE_STAT_TRIANGLE_COUNT), 3 + 4)
  check_eq(stats:GetValue(VE_STAT_LINE_COUNT), 4)
  check_eq(stats:GetValue(VE_STAT_DRAWNONINDEXED_CALLS), 2)
  check_eq(stats:GetValue(VE_STAT_DRAWINDEXED_CALLS), 2, "indexed and instanced draws")

  local texture, view = target(4, 2)
  rm:SetRenderTargets(1, { view }, noDepth)
  check_eq(stats:GetValue(VE_STAT_RT_SWITCHES), 1)
  check_eq(table.concat({ rm:GetViewport(0, 0, 0, 0) }, ","), "0,0,4,2", "the viewport covers the target")
  rm:SetClearColor(VeVector4(1, 0.5, 0, 1))
  rm:Clear(true, false, false)
  check_eq(stats:GetValue(VE_STAT_CLEAR_CALLS), 1)
  local image = texture:get():ReadMipLevel(0, 0):get()
  check_near(image:Pixel(3, 1, 0), 1, 1e-6, "red")
  check_near(image:Pixel(3, 1, 1), 0.5, 0.01, "green")
  check_near(image:Pixel(0, 0, 2), 0, 1e-6, "blue")
  rm:SetClearColor(VeVector4(0, 0, 1, 1))
  rm:Clear(true, false, false, 0)
  check_near(texture:get():ReadMipLevel(0, 0):get():Pixel(0, 0, 2), 1, 1e-6, "cleared again, target 0")

  check_errors({
    { rm.Clear, args(rm, true, false, false, 8), "'colour target index 0 to 7' expected" },
    { rm.Clear, args(rm, true, false, false, -1), "error in function 'Clear'." },
    { rm.Clear, args(rm, true, false), "error in function 'Clear'." },
    { rm.Clear, args(rm, 1, 0, 0), "error in function 'Clear'." },
    { rm.DrawNonIndexed, args(rm, RM.TRIANGLE_LIST, 3), "error in function 'DrawNonIndexed'." },
  })
  check_eq(stats:GetValue(VE_STAT_CLEAR_CALLS), 2, "refused clears are not counted")
  rm:SetRenderTargets(0, {}, noDepth)
end)

test("SetRenderTargets: views from a table, written back as new objects", function()
  local t1, v1 = target(8, 8)
  local t2, v2 = target(8, 8)
  local views = { v1, v2, "not a view" }
  v1.mark = "old"
  rm:SetRenderTargets(2, views, noDepth)
  check(not rawequal(views[1], v1) and not rawequal(views[2], v2), "new objects in the table")
  check_eq(tolua.type(views[1]), "VeCountedPtr<VeGPURenderableResourceView>")
  check(views[1]:get() == v1:get() and views[2]:get() == v2:get(), "sharing the same views")
  check_eq(views[1].mark, nil, "a field of the old object is not on the new one")
  check_eq(views[3], "not a view", "entries beyond the count are left alone")
  check_eq(v1:get():GetResource():GetType(), R.GPU_RESOURCE_TEXTURE_2D_ARRAY)

  -- Dropping every script handle leaves the bound targets alive.
  t1, v1, views = nil, nil, nil
  collect()
  rm:Clear(true, false, false, 0)
  rm:SetRenderTargets(0, {}, noDepth)

  local bad = {
    { args(rm, 1, nil, noDepth), "argument #3 is 'nil'; 'table' expected." },
    { args(rm, 1, v2, noDepth), "'table' expected." },
    { args(rm, 1, {}, noDepth), "'table of VeCountedPtr<VeGPURenderableResourceView>' expected." },
    { args(rm, 2, { v2 }, noDepth), "error in function 'SetRenderTargets'." },
    { args(rm, 1, { t2 }, noDepth), "error in function 'SetRenderTargets'." },
    { args(rm, 1, { v2 }, nil), "error in function 'SetRenderTargets'." },
    { args(rm, 1, { v2 }, v2), "error in function 'SetRenderTargets'." },
    { args(rm, 1, { v2 }), "error in function 'SetRenderTargets'." },
    { args(rm, 1, { v2 }, noDepth, 1), "error in function 'SetRenderTargets'." },
    { args(rm, 2 ^ 32 - 1, { v2 }, noDepth), "error in function 'SetRenderTargets'." },
    { args(nil, 1, { v2 }, noDepth), "invalid 'self' in function 'SetRenderTargets'" },
  }
  local switches = rm:GetFrameStats():GetValue(VE_STAT_RT_SWITCHES)
  for _, b in ipairs(bad) do
    check_error(b[2], RM.SetRenderTargetsOrig, unpack(b[1], 1, b[1].n))
  end
  check_eq(rm:GetFrameStats():GetValue(VE_STAT_RT_SWITCHES), switches, "nothing was bound")
end)

test("the wrapper switches override techniques off while a target does not allow them", function()
  check(RM.SetRenderTargets ~= RM.SetRenderTargetsOrig, "wrapped")
  check_eq(rawget(_G, "GenerateSetRenderTargetsClosure"), nil, "the generator is gone")
  local _, allowed = target(4, 4)
  local _, plain = target(4, 4)
  allowed.bAllowOverrideTechniques = true
  calls = {}

  rm:SetRenderTargets(1, { allowed }, noDepth)
  check_eq(#calls, 0, "all targets allow them")
  local views = { plain }
  rm:SetRenderTargets(1, views, noDepth)
  check_eq(recorded(), "true", "disabled once")
  rm:SetRenderTargets(1, views, noDepth)  -- the new objects carry no field either
  rm:SetRenderTargets(2, { allowed, plain }, noDepth)
  check_eq(#calls, 1, "not again")
  rm:SetRenderTargets(0, {}, noDepth)
  check_eq(recorded(), "true,false", "no colour targets: enabled again")

  -- Any value but nil and false allows, and counts as the same state as true.
  plain.bAllowOverrideTechniques = 1
  rm:SetRenderTargets(1, { plain }, noDepth)
  plain.bAllowOverrideTechniques = false
  rm:SetRenderTargets(1, { plain }, noDepth)
  check_eq(recorded(), "true,false,true")

  -- The plain binding bypasses the bookkeeping.
  RM.SetRenderTargetsOrig(rm, 0, {}, noDepth)
  check_eq(#calls, 3)
  rm:SetRenderTargets(1, { allowed }, noDepth)
  check_eq(recorded(), "true,false,true,false")

  check_error("'for' limit must be a number", rm.SetRenderTargets, rm, "one", { allowed }, noDepth)
  check_error("attempt to index", rm.SetRenderTargets, rm, 2, { allowed }, noDepth)
  check_error("error in function 'SetRenderTargets'.", rm.SetRenderTargets, rm, 1, { allowed }, nil)
  rm:SetRenderTargets(0, {}, noDepth)
end)

test("frame statistics objects: values, defaults, index checks, ownership", function()
  local s = VeFrameStats:new_local()
  check_eq(s:GetValue(VE_STAT_CLEAR_CALLS), 0)
  s:IncrementValue(VE_STAT_CLEAR_CALLS)
  check_eq(s:GetValue(VE_STAT_CLEAR_CALLS), 1, "the default amount is 1")
  s:IncrementValue(VE_STAT_VB_LOCKS, 5.7)
  s:IncrementValue(VE_STAT_VB_LOCKS, -6)
  check_eq(s:GetValue(VE_STAT_VB_LOCKS), 4294967295, "read as unsigned")
  s:Clear()
  check_eq(s:GetValue(VE_STAT_VB_LOCKS), 0)
  check_eq(VeFrameStats():GetValue(VE_STAT_RT_SWITCHES), 0)

  for _, index in ipairs({ -1, 10, 2 ^ 31 }) do
    check_error("'statistic index 0 to 9' expected", s.GetValue, s, index)
    check_error("error in function 'IncrementValue'.", s.IncrementValue, s, index)
  end
  check_error("error in function 'IncrementValue'.", s.IncrementValue, s, 0, nil)

  local owned = VeFrameStats:new()
  owned:IncrementValue(0, 2)
  owned:delete()
  check_error("invalid 'self' in function 'GetValue'", owned.GetValue, owned, 0)
  local managers = rm:GetFrameStats()
  check_error("error in function 'delete'.", managers.delete, managers)
  check_eq(rm:GetFrameStats():GetValue(0) >= 0, true, "the manager's statistics are still there")
end)

test("queries, counters and predicates: made for the script, placeholder results", function()
  local q = rm:CreateOcclusionQuery()
  check_eq(tolua.type(q), "VeOcclusionQuery")
  check_eq(q:Begin(), true)
  check_eq(q:End(), true)
  local r = args(q:CheckResult(12345))
  check_eq(r.n, 2, "ready, then the result")
  check_eq(type(r[1]), "boolean")
  check_eq(type(r[2]), "number")
  check_eq(q:GetResultSynchronized(), 0, "nothing was drawn")
  check_error("error in function 'CheckResult'.", q.CheckResult, q)
  q:delete()
  check_error("invalid 'self' in function 'Begin'", q.Begin, q)

  local so = rm:CreateSOStatisticsQuery()
  check_eq(tolua.type(so), "VeSOStatisticsQuery")
  check(so:Begin() and so:End())
  check_eq(select("#", so:CheckResult(0, 0)), 3)
  check_eq(so:GetNumPrimitivesWritten(), 0)
  check_eq(so:GetPrimitivesStorageNeeded(), 0)
  check_eq(table.concat({ so:GetSOStatisticsResults(7, 7) }, ","), "0,0")
  so:delete()

  GPUTestStartLog()
  local counter = rm:CreateGPUPerformanceCounter(VE_GPU_IDLE_COUNTER)
  if counter then
    check_eq(counter:GetType(), VE_GPU_IDLE_COUNTER)
    check_eq(select("#", counter:CheckResult(0)), 2)
    counter:delete()
  else
    check(GPUTestLog() ~= "", "no counters on this device, and a message says so")
  end

  local p = rm:CreateRenderingPredicate(VE_VISIBILITY_PREDICATE, false)
  check_eq(tolua.type(p), "VeRenderingPredicate")
  check_eq(p:IsPredicateHint(), false)
  check_eq(p:GetPredicateType(), VE_VISIBILITY_PREDICATE)
  check(p:Begin() and p:End())
  local c = args(p:CheckResult(true))
  check_eq(c.n, 2)
  check_eq(type(c[2]), "boolean")
  check_eq(type(p:GetResultSynchronized()), "boolean")
  rm:SetPredication(p)
  rm:SetPredication(p, false)
  rm:SetPredication(nil)
  p:delete()
  local hinted = rm:CreateRenderingPredicate(VE_STREAMOUT_OVERFLOW_PREDICATE, true)
  check_eq(hinted:IsPredicateHint(), true)
  -- Handed to the collector, the script's object is freed once.
  check(tolua.takeownership(hinted))
  hinted = nil
  collect()

  check_errors({
    { rm.CreateGPUPerformanceCounter, args(rm), "error in function 'CreateGPUPerformanceCounter'." },
    { rm.CreateRenderingPredicate, args(rm, 1), "error in function 'CreateRenderingPredicate'." },
    { rm.SetPredication, args(rm, rm), "error in function 'SetPredication'." },
  })
end)

-- Last: the manager ends here.
test("ShutDown ends the manager; its Lua objects read as missing", function()
  local old, stats, color = rm, rm:GetFrameStats(), rm:GetClearColor()
  rm = nil
  RM:ShutDown()
  check_error("invalid 'self' in function 'BeginScene'", old.BeginScene, old)
  check_error("invalid 'self' in function 'GetValue'", stats.GetValue, stats, 0)
  check_error("invalid 'self' in accessing variable 'x'", function() return color.x end)
  local fresh = RM:GetPtr()
  check_eq(fresh:GetClearDepth(), 1, "a new manager")
  check_eq(fresh:GetFrameStats():GetValue(VE_STAT_CLEAR_CALLS), 0)
  check_error("error in function 'ShutDown'.", RM.ShutDown, RM, 1)
end)
