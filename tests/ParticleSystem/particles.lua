-- The particles package, opened in the engine's order after the objects,
-- util and handles packages: groups made by the script and by the object
-- manager, systems and their simulators, the process-wide settings, the
-- buffer managers, and the refusals that keep engine memory safe.

check(GPUTestOpenDevice(), "a device on the windowless context")
local em = VeEffectManager:GetPtr()
local dir = test_tmpdir()
check(ParticlesTestWriteFiles(dir, "fire.vep", "Fire,Ice"), "the two-system archive")
check(ParticlesTestWriteFiles(dir, "one.vep", "Spark"), "the one-system archive")
em:AddSearchPath(SCRIPT_DIR .. "/../lua/effects/")
em:AddSearchPath(dir .. "/")
check_eq(em:SetDefaultEffect((em:LoadEffect("Global/gDefault.vefx", VeEffectManager.LOAD_DEFAULT_EFFECT))), true)
local om = VeObjectManager:GetPtr()
om:Initialize()
om:AddSearchPath(dir .. "/")
-- The CPU simulator sorts by the distance to the current camera.
local cm = VeCameraManager:GetPtr()
cm:Initialize()
local camera = cm:CreateCamera("Main")
camera:SetPosition(VePoint3(0, 0, -5))
cm:SetActiveCamera(camera)

-- The names in the group's slot order: h = h * 5 + byte, 8 slots, probing
-- by 2h + 1.
local function slotOrder(names)
  local slots = {}
  for _, name in ipairs(names) do
    local h = 0
    for i = 1, #name do h = (h * 5 + name:byte(i)) % 2^32 end
    local slot = h % 8
    while slots[slot] do slot = (slot + 2 * h + 1) % 8 end
    slots[slot] = name
  end
  local order = {}
  for i = 0, 7 do if slots[i] then order[#order + 1] = slots[i] end end
  return order
end

test("a group made by the script", function()
  local g, name = VeParticleGroup:new("g")
  check_eq(tolua.type(g), "VeParticleGroup"); check_eq(name, "g")
  check_eq(g:GetNumParticleSystems(), 0)
  check_eq(g:Initialize(), true)
  check_eq(g:IsVisible(), false, "nothing to show")
  local t = g:GetObjectType()
  check_eq(tolua.type(t), "VeObjectType"); check_eq(ParticlesTestObjectType(t), 1)
  check_eq(g:UpdateObject(1), true)
  check_eq(g:GetParticleSystem(0), nil)
  check_eq(g:GetName(), "g", "VeObject's members answer")
  g:Clear()
  g:delete()
  check_error("invalid 'self' in function 'GetNumParticleSystems'", g.GetNumParticleSystems, g)

  -- The class call's groups go with the collector; new's stay until deleted.
  collect()
  local before = VeGetCurrentMemoryUsage()
  for i = 1, 50 do local _ = VeParticleGroup("local" .. i) end
  collect()
  check_eq(VeGetCurrentMemoryUsage(), before, "collected")
  local made = {}
  for i = 1, 50 do made[i] = VeParticleGroup:new("made" .. i) end
  made = nil
  collect()
  check(VeGetCurrentMemoryUsage() > before, "new's groups are never collected")
end)

test("the object manager's group: systems by index and by name", function()
  local g, name, file, anim = om:CreateParticleGroup("pair", "fire.vep", "")
  check_eq(tolua.type(g), "VeParticleGroup")
  check_eq(name, "pair"); check_eq(file, "fire.vep"); check_eq(anim, "")
  check_eq(g:GetNumParticleSystems(), 2)
  check_eq(g:IsVisible(), false, "until its first update")
  check_eq(g:UpdateObject(0), true)
  check_eq(g:IsVisible(), true)
  local order = slotOrder({ "Fire", "Ice" })
  for i, expected in ipairs(order) do
    local s = g:GetParticleSystem(i - 1)
    check_eq(tolua.type(s), "VeParticleSystem")
    check_eq(s:GetName(), expected, "index " .. (i - 1))
    check_eq(g:GetParticleSystem(tostring(i - 1)), s, "a numeric string is an index")
  end
  local fire, fireName = g:GetParticleSystem("Fire")
  check_eq(fire:GetName(), "Fire"); check_eq(fireName, "Fire")
  local t = fire:GetObjectType()
  check_eq(tolua.type(t), "VeObjectType"); check_eq(ParticlesTestObjectType(t), 2)
  for _, missing in ipairs({ "Smoke", 2, -1 }) do
    check_eq(g:GetParticleSystem(missing), nil, tostring(missing))
  end
  check_eq(g:GetNumParticleSystems(), 2, "unchanged")
  -- Borrowed: the manager's group and the group's systems.
  check_error("error in function 'delete'.", g.delete, g)
  check_error("error in function 'delete'.", fire.delete, fire)
  check_error("error in function 'delete'.", fire:GetSimulatorPtr().delete, fire:GetSimulatorPtr())
  check_eq(g:GetNumParticleSystems(), 2, "still answers")
  check_eq(om:CreateParticleGroup("pair", "fire.vep", ""), g, "the cached group")
  check_eq(om:GetObjectByName("pair"), nil, "not one of the objects")
  check_error("invalid 'self' in function 'UpdateObject'", VeParticleSystem.UpdateObject, nil, 1)
  check_error("error in function 'GetParticleSystem'.", g.GetParticleSystem, g, {})
end)

test("a system's simulator: time, vertex buffer, count", function()
  local g = om:CreateParticleGroup("pair", "fire.vep", "")
  local fire = g:GetParticleSystem("Fire")
  check_eq(fire:IsValid(), true, "the default manager's buffers")
  local sim = fire:GetSimulatorPtr()
  check_eq(tolua.type(sim), "VeParticleSimulator")
  check_eq(tolua.type(fire:GetRendererPtr()), "VeParticleRenderer")
  check_eq(fire:GetRendererPtr().Draw, nil, "a renderer has no members here")
  for _, t in ipairs({ 0, 0.1, 0.2 }) do check_eq(g:UpdateObject(t), true) end
  check(sim:GetNumParticles() > 0, "the spray emitted, " .. sim:GetNumParticles())
  check_eq(sim:UpdateTime(0.05), true)
  check_eq(sim:GetNumParticles(), 0, "an earlier time empties it")
  local vb = sim:GetVB()
  check_eq(tolua.type(vb), "VeCountedPtr<VeGPUVertexBuffer>")
  -- The "particles" stream: float3, float4, float4.
  check_eq(vb:get():GetVertexSize(), 44)
  check_eq(sim:SetWarmUpVB(vb, 4), true)
  check_error("error in function 'SetWarmUpVB'.", sim.SetWarmUpVB, sim, nil, 4)
  sim:Run(0.3)
  check_eq(g:Draw(), true)
  vb = nil
  collect()
end)

test("the process-wide settings", function()
  local PS = VeParticleSystem
  check_near(PS:GetGlobalSimulationTimeScale(), 1)
  PS:SetGlobalSimulationTimeScale(0.5)
  check_near(PS:GetGlobalSimulationTimeScale(), 0.5)
  PS:SetGlobalSimulationTimeScale(1)
  check_eq(PS:GetNumSimulationStepsPerFrame(), 1)
  PS:SetNumSimulationStepsPerFrame(2.7)
  check_eq(PS:GetNumSimulationStepsPerFrame(), 2, "truncated")
  for _, bad in ipairs({ -1, -0.5e10, "-3" }) do
    check_error("'number that is not negative' expected.",
                PS.SetNumSimulationStepsPerFrame, PS, bad)
  end
  check_eq(PS:GetNumSimulationStepsPerFrame(), 2, "kept")
  PS:SetNumSimulationStepsPerFrame(1)
end)

test("the fixed-set manager from Lua", function()
  local m = VeFixedSetParticleBufferManager()
  check_eq(tolua.type(m), "VeFixedSetParticleBufferManager")
  check_eq(VeParticleBufferManager.new, nil, "the interface has no constructor")
  m:PreAllocCPUBuffer(64)
  local p = m:AllocCPUBuffer(32)
  check_eq(type(p), "userdata"); check_eq(tolua.type(p), "userdata", "light user data")
  check_eq(m:AllocCPUBuffer(32), nil, "the pool is used up")
  -- A pointer of another manager frees nothing here.
  local other = VeFixedSetParticleBufferManager()
  other:PreAllocCPUBuffer(8)
  local foreign = other:AllocCPUBuffer(8)
  m:ReleaseCPUBuffer(foreign)
  check_eq(m:AllocCPUBuffer(32), nil, "still in use")
  check_eq(other:AllocCPUBuffer(8), nil, "and the other's too")
  m:ReleaseCPUBuffer(p)
  check_eq(m:AllocCPUBuffer(32), p, "the same block again")
  for _, c in ipairs({ { m.AllocCPUBuffer, "AllocCPUBuffer" }, { m.PreAllocCPUBuffer, "PreAllocCPUBuffer" },
                       { m.PreAllocGPUVertexBuffer, "PreAllocGPUVertexBuffer" } }) do
    check_error("error in function '" .. c[2] .. "'.\n     argument #2 is 'number'; 'number that is not negative'",
                c[1], m, -1)
  end
  m:PreAllocGPUVertexBuffer(256)
  local vb = m:AllocGPUVertexBuffer(16, 8)
  check_eq(vb:get():GetVertexSize(), 16)
  check_eq(m:AllocGPUVertexBuffer(16, 8):get(), nil, "an empty handle")
  m:ReleaseGPUVertexBuffer(vb)
  check(m:AllocGPUVertexBuffer(4, 64):get() ~= nil, "given back")
  check_eq(m:AllocGPUVertexBuffer(-1, -1):get(), nil, "fits no entry")
end)

test("groups without buffers, and buffers moved between groups", function()
  local m = VeFixedSetParticleBufferManager()
  -- One system's worth: 10 records and 40 vertices.
  m:PreAllocCPUBuffer(10 * 92)
  m:PreAllocGPUVertexBuffer(40 * 44)
  local a = om:CreateParticleGroup("manualA", "one.vep", "", nil)
  local b = om:CreateParticleGroup("manualB", "one.vep", "", nil)
  local sa, sb = a:GetParticleSystem(0), b:GetParticleSystem(0)
  check_eq(sa:IsValid(), false, "no buffers until the script gives them")
  a:AllocDynamicBuffers(m)
  check_eq(sa:IsValid(), true)
  b:AllocDynamicBuffers(m)
  check_eq(sb:IsValid(), false, "the pool is taken")
  a:ReleaseDynamicBuffers()
  check_eq(sa:IsValid(), false)
  b:AllocDynamicBuffers(m)
  check_eq(sb:IsValid(), true, "moved")
  -- The groups keep the manager alive.
  check_error("error in function 'delete'.", m.delete, m)
  m = nil
  collect()
  for _, t in ipairs({ 0, 0.1, 0.2 }) do b:UpdateObject(t) end
  check(sb:GetSimulatorPtr():GetNumParticles() > 0, "the buffers still live")
  b:ReleaseDynamicBuffers()
  -- A manager given to the object manager is kept too.
  local own = VeFixedSetParticleBufferManager()
  own:PreAllocCPUBuffer(10 * 92)
  own:PreAllocGPUVertexBuffer(40 * 44)
  local c = om:CreateParticleGroup("ownManager", "one.vep", "", own)
  check_eq(c:GetParticleSystem(0):IsValid(), true)
  own = nil
  collect()
  for _, t in ipairs({ 0, 0.1, 0.2 }) do c:UpdateObject(t) end
  check_eq(c:Draw(), true)
end)

test("a system cannot take the parts of another", function()
  local g = om:CreateParticleGroup("pair", "fire.vep", "")
  local fire = g:GetParticleSystem("Fire")
  local sim, ren = fire:GetSimulatorPtr(), fire:GetRendererPtr()
  check_error("error in function 'new'.\n     argument #3 is 'nil'", VeParticleSystem.new, VeParticleSystem,
              "x", nil, sim, ren)
  local kind = ParticlesTestKind(2)
  check_eq(tolua.type(kind), "PsType")
  check_error("argument #4 is 'VeParticleSimulator'; 'part that no particle system owns' expected.",
              VeParticleSystem.new, VeParticleSystem, "x", kind, sim, nil)
  check_error("argument #5 is 'VeParticleRenderer'; 'part that no particle system owns' expected.",
              VeParticleSystem, "x", kind, nil, ren)
  check_eq(fire:UpdateObject(0.3), true, "the owner still works")
  check_eq(g:Draw(), true)
  -- Without parts: a system of its own that cannot start.
  local s = VeParticleSystem("alone", kind, nil, nil)
  check_eq(s:GetName(), "alone"); check_eq(ParticlesTestObjectType(s:GetObjectType()), 2)
  check_eq(s:Initialize(), false); check_eq(s:IsValid(), false)
  check_eq(s:GetSimulatorPtr(), nil)
  s = nil
  collect()
end)

test("shut-down", function()
  VeObjectManager:ShutDown()
  VeCameraManager:ShutDown()
  em:SetDefaultEffect(VeCountedPtr_VeEffect_())
  collect()
end)
