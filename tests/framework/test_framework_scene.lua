-- The framework's scene chunks over the real packages on the windowless
-- device: cameras and fly-paths from an object list, the object registry and
-- asset loading, selection and the default rendering strategy with real
-- lights and the object-light table, cube maps, the light and bounding-volume
-- figures, the demo length and the frame-rate counter. Timers run on a clock
-- the test steps; doubles stand only where calls are counted.

check(GPUTestOpenDevice(), "a device on the windowless context")
local I = Velko.Internal
local dir = test_tmpdir()
local em = Velko.EM
em:AddSearchPath(SCRIPT_DIR .. "/../../demo/Effects/")
em:AddSearchPath(dir .. "/")
check_eq(em:SetDefaultEffect((em:LoadEffect("Global/gDefault.vefx", VeEffectManager.LOAD_DEFAULT_EFFECT))), true)
check(em:LoadEffect("Global/gLightVisualizer.vefx"):get() ~= nil, "the light visualizer's effect")

-- Models: model.veo2 (box from (-1, -2, -3) to (1, 2, 3), technique "Main" with
-- the property "Lit") with anim.vea (4 s), and squares beside it and far away.
ObjectsTestWriteModelFiles(dir)
check(CoreTestWriteSquareModel(dir .. "/left.veo2", "colour.vefx", "Main", -6, 0), "left square")
check(CoreTestWriteSquareModel(dir .. "/far.veo2", "colour.vefx", "Main", 5000, 0), "far square")
for _, p in ipairs({ { "path0.vea", 0 }, { "path3.vea", 3 }, { "path5.vea", 5 } }) do
  check(CoreTestWriteFlypath(dir .. "/" .. p[1], p[2], 0, 10, 20), p[1])
end
check(CoreTestWriteLightSet(dir .. "/lights.vea", "Bulb", 0, 0, 2), "light set")

Velko.OM:Initialize()
Velko.OM:AddSearchPath(dir .. "/")
Velko.CM:Initialize()
-- The window's size is all the framework reads of the window manager here.
local realWM = Velko.WM
Velko.WM = { GetWindowWidth = function() return 320 end, GetWindowHeight = function() return 200 end }

local clock = CoreTestManualClock()
Velko.engineTimer = VeTimer(clock)
Velko.demoTimer = VeTimer(clock)
Velko.objToLightMapping = VeObjectLightTable()
Velko.Config.logoQuad = false
Velko.Config.launchModeQuad = false
Velko.InitEngine()

dofile(SCRIPT_DIR .. "/framework_test_support.lua")

-- Runs an object-list text as the host does, then the loading queue.
local function objectList(text)
  local chunk = assert(loadstring((text:gsub("DIR", dir)), "Objects.ini"))
  setfenv(chunk, Velko.ObjectIniEnv)
  chunk()
  return printed(I.LoadAssets)
end

local function setDemoTime(t)
  Velko.demoTimer:SetTime(t)
end

local function clear(list)
  for i = #list, 1, -1 do list[i] = nil end
end

-- Replaces the object's method by one that records its calls in log and then
-- calls the class's own.
local function spy(object, method, log, note)
  local own = object[method]
  object[method] = function(self, ...)
    log[#log + 1] = note(self, ...)
    return own(self, ...)
  end
end

test("the object list's environment holds its four words only", function()
  local keys = {}
  for key in pairs(Velko.ObjectIniEnv) do keys[#keys + 1] = key end
  table.sort(keys)
  check_eq(table.concat(keys, ","), "Camera,LightSet,Object,ParticleSystem")
  check_eq(getmetatable(Velko.ObjectIniEnv), nil)
  check_eq(Velko.ObjectIniEnv.Camera, I.MakeCreateCameraFunc)
  -- The words only queue.
  I.AssetLoadFunctions = {}
  Velko.ObjectIniEnv.Object({ Name = "Queued", Object = "model.veo2" })
  check_eq(#I.AssetLoadFunctions, 1)
  check_eq(Velko.GetObject("Queued"), nil)
  I.AssetLoadFunctions = {}
end)

test("demo length and the frame-rate counter", function()
  check_eq(I.demoLength, nil)
  check_eq(Velko.GetDemoLength(), -1)
  Velko.SetDemoLength(12.5)
  check_eq(Velko.GetDemoLength(), 12.5)
  I.demoLength = nil
  setDemoTime(0.005)
  I.DemoTimeAdvanceFunc(-0.01)()
  check_eq(Velko.demoTimer:GetTime(), 0, "clamped at 0")
  I.DemoTimeAdvanceFunc(0.25)()
  check_near(Velko.demoTimer:GetTime(), 0.25)
  -- Ten frames of exactly 1/60 s; before the tenth the zeros still count.
  Velko.engineTimer:SetTime(0)
  local counter = I.FPSCounter
  check_eq(counter.fps, 0)
  check_eq(#counter.Samples, 10)
  for frame = 1, 10 do
    CoreTestStepClock(1 / 60)
    I.UpdateFPSCounter()
    if frame < 10 then
      check(counter.fps < 59.9, "frame " .. frame .. ": " .. counter.fps)
    end
  end
  check_eq(string.format("%.2f (%.2f ms)", counter.fps, 1000 / counter.fps), "60.00 (16.67 ms)")
  check_near(counter.Samples[1], 60, 1e-6, "oldest first")
  -- A frame of no time counts as 0.
  I.UpdateFPSCounter()
  check_eq(counter.Samples[10], 0)
  check_near(counter.fps, 54, 1e-6)
end)

test("cameras and fly-paths from the object list", function()
  I.demoLength = nil
  setDemoTime(0)
  objectList([[
    -- The first camera has a fly-path of no length.
    Camera { Name = "Zero", Flypath = "DIR/path0.vea" }
    Camera { Name = "Main", Flypath = "DIR/path3.vea", Loop = false }
    Camera { Name = "Kept", Flypath = "DIR/path5.vea", IgnoreClipPlanes = 1 }
    Camera { Name = "Dropped", Flypath = "DIR/path5.vea", IgnoreClipPlanes = true, IgnoreDOFParams = true,
             Near = 2, Far = 300, FOV = 45 }
    Camera { Name = "Still" }
  ]])
  local cm = Velko.CM
  local zero, main, kept, dropped, still =
    Velko.GetCamera("Zero"), Velko.GetCamera("Main"), Velko.GetCamera("Kept"), Velko.GetCamera("Dropped"),
    Velko.GetCamera("Still")
  check(zero and main and kept and dropped and still, "all five cameras")
  check_eq(Velko.GetSceneCamera(), zero, "the first camera is the scene camera")
  check_eq(cm:GetActiveCamera(), zero, "and the active one")
  check_eq(Velko.GetDemoLength(), 3, "the first fly-path with a length sets the demo length")
  check_eq(Velko.GetCameraController("Still"), nil)
  check_eq(tolua.type(Velko.GetCameraController("Main")), "VeFlypathCameraController")
  check_eq(Velko.GetCameraController("Main"):GetCamera(), main)
  -- The record's lens and view.
  check_near(still:GetFOV(), 60) check_near(still:GetAspectRatio(), 1.6)
  check_near(still:GetNearPlaneDistance(), 1) check_near(still:GetFarPlaneDistance(), 10000)
  check_near(still:GetDirection().z, -1)
  check_near(dropped:GetFOV(), 45) check_near(dropped:GetFarPlaneDistance(), 300)

  -- Fly-paths follow the demo time; Main stops at its end, Kept wraps.
  setDemoTime(4)
  Velko.UpdateCameras()
  check_near(main:GetPosition().x, 10, 1e-4, "Loop = false holds the end")
  check_near(kept:GetPosition().x, 8, 1e-4, "a missing Loop loops")
  check_near(kept:GetPosition().z, 20, 1e-4)
  setDemoTime(7)
  Velko.UpdateCameras()
  check_near(kept:GetPosition().x, 4, 1e-4, "wrapped after 5 s")
  check_near(still:GetPosition().x, 0)
  -- Without clip-plane curves the record's own planes stay.
  check_near(dropped:GetNearPlaneDistance(), 2)

  -- Paused, the fly-paths stand still while the engine time goes on.
  setDemoTime(1)
  Velko.UpdateCameras()
  local x = kept:GetPosition().x
  check_near(x, 2, 1e-4)
  Velko.demoTimer:Pause(true)
  local engineBefore = Velko.engineTimer:GetTime()
  CoreTestStepClock(0.5)
  Velko.UpdateCameras()
  check_near(kept:GetPosition().x, x, 1e-6, "paused")
  check_near(Velko.engineTimer:GetTime(), engineBefore + 0.5, 1e-9)
  Velko.demoTimer:Pause(false)
  CoreTestStepClock(0.5)
  Velko.UpdateCameras()
  check_near(kept:GetPosition().x, 3, 1e-4, "moving again")

  -- Override cameras.
  local over, other = VeCamera(), VeCamera()
  Velko.PushOverrideCamera(over)
  check_eq(cm:GetActiveCamera(), over)
  Velko.SetSceneCamera(main)
  check_eq(cm:GetActiveCamera(), over, "a new scene camera waits for the override to go")
  Velko.PushOverrideCamera(other)
  Velko.PopOverrideCamera()
  check_eq(cm:GetActiveCamera(), over, "the next override")
  Velko.PopOverrideCamera()
  check_eq(cm:GetActiveCamera(), main, "then the scene camera")
  Velko.PopOverrideCamera()
  check_eq(I.CameraStackSize, 0, "a pop with nothing pushed changes nothing")
  check_eq(cm:GetActiveCamera(), main)
  Velko.PushOverrideCamera(over)
  check_eq(cm:GetActiveCamera(), over, "a push after it is active")
  check_eq(I.CameraStack[1], over)
  Velko.PopOverrideCamera()
  Velko.SetSceneCamera(zero)

  -- A reload builds fresh controllers; the first fly-path camera sets the
  -- length again.
  local before = Velko.GetCameraController("Main")
  I.demoLength = 9
  check_eq(table.concat(printed(Velko.ReloadFlypaths), "|"), "Reloaded flypaths.")
  check(Velko.GetCameraController("Main") ~= before, "a fresh controller")
  check_eq(Velko.GetCameraController("Main"):GetCamera(), main)
  check_eq(Velko.GetDemoLength(), 3)
  check_eq(#I.FlypathLoadFuncs, 4)
  check_error("Camera name is required", Velko.CreateCamera, {})
end)

test("fly-path curves: clip planes and depth of field", function()
  -- The fixture builder's full fly-path: near 0.1 and far from 1000 to 500,
  -- depth of field with focal length from 50 to 85.
  check(CoreTestWriteCameraCurves(dir .. "/full.vea", 10), "the full fly-path")
  local kept = Velko.CreateCamera({ Name = "FullKept", Flypath = dir .. "/full.vea", IgnoreClipPlanes = 1 })
  local dropped = Velko.CreateCamera({ Name = "FullDropped", Flypath = dir .. "/full.vea", IgnoreClipPlanes = true,
                                       IgnoreDOFParams = true })
  setDemoTime(0)
  Velko.UpdateCameras()
  check_near(kept:GetNearPlaneDistance(), 0.1, 1e-5, "IgnoreClipPlanes = 1 keeps the near curve")
  check_near(kept:GetFarPlaneDistance(), 1000, 1e-3)
  check_near(kept:GetFocalLength(), 50, 1e-4)
  check_near(dropped:GetNearPlaneDistance(), 1, 1e-5, "true drops it")
  check_near(dropped:GetFarPlaneDistance(), 10000, 1e-3)
  check_near(dropped:GetFocalLength(), 3.5, 1e-4, "and the depth-of-field curves")
  check_eq(Velko.GetDemoLength(), 3, "not the first fly-path camera")
end)

-- Particle archives of one CPU billboard system, "Spark", which sprays.
for _, file in ipairs({ "sparks.vep", "manual.vep" }) do
  check(ParticlesTestWriteFiles(dir, file, "Spark"), file)
end
-- The managers' doubles count the cache-warming calls.
local warmed = { OM = 0, GRM = 0 }
local function proxy(real, own)
  return setmetatable(own, { __index = function(_, key)
    local member = real[key]
    if type(member) == "function" then
      return function(_, ...) return member(real, ...) end
    end
    return member
  end })
end
local realOM, realGRM = Velko.OM, Velko.GRM
Velko.OM = proxy(realOM, {
  WarmGPUCaches = function() warmed.OM = warmed.OM + 1 realOM:WarmGPUCaches() end,
})
Velko.GRM = proxy(realGRM, { WarmGPUCaches = function() warmed.GRM = warmed.GRM + 1 realGRM:WarmGPUCaches() end })

test("the object list: names, windows, properties, particle systems and light sets", function()
  Velko.Internal.ShotIniEnv.FPS = 30
  I.demoLength = nil
  I.AssetLoadFunctions = {}
  DrawScriptEnv.OnFinishedLoading = function() DrawScriptEnv.finished = (DrawScriptEnv.finished or 0) + 1 end
  local lines = objectList([[
    Object { Name = "Windowed", Object = "model.veo2", Animation = "anim.vea", Start = 31, End = "END",
             Properties = { "Hero", "Lit" } }
    Object { Object = "model.veo2", End = "END" }
    Object { Object = "model.veo2", Properties = { "Hero" } }
    Object { name = "Object1", Name = "Ignored", Object = "model.veo2" }
    Object { Name = "Broken", Object = "nothing.veo2" }
    ParticleSystem { FileName = "sparks.vep", Properties = { "Hot" }, Start = 31, End = 61 }
    ParticleSystem { Name = "Manual", FileName = "manual.vep", ManualBufferManagement = true }
    ParticleSystem { Name = "Lost", FileName = "missing.vep" }
    LightSet { FileName = "DIR/lights.vea" }
  ]])
  check_eq(table.concat(lines, "|"), "Duplicate object name: Object1 returning original object|" ..
                                     "Error loading particle system: missing.vep, ")
  check_eq(DrawScriptEnv.finished, 1, "OnFinishedLoading")
  local windowed, object0, object1 = Velko.GetObject("Windowed"), Velko.GetObject("Object0"), Velko.GetObject("Object1")
  check_eq(tolua.type(windowed), "VeAnimatedModel")
  check_near(I.ObjectStartTimes[windowed], 1) check_near(I.ObjectEndTimes[windowed], 5)
  check_eq(I.ObjectStartTimes[object0], nil) check_eq(I.ObjectEndTimes[object0], nil, "no animation, no end")
  check(object1 and object1 ~= object0, "two unnamed records")
  check_eq(Velko.GetObject("Ignored"), nil, "name wins over Name")
  check_eq(Velko.GetObject("Broken"), nil)
  check_eq(I.ObjectIDCounter, 2)
  local hero = I.ObjectsWithProperty.Hero
  check(#hero == 2 and hero[1] == windowed and hero[2] == object1, "the property's objects in loading order")
  check(windowed:HasProperty("Lit"), "the model carries its properties")
  -- Particle systems: the default buffer manager (three strings) or none.
  local sparks = Velko.GetObject("ParticleSystem0")
  check_eq(tolua.type(sparks), "VeParticleGroup")
  check_eq(sparks:GetParticleSystem(0):IsValid(), true, "the default buffer manager")
  local manual = Velko.GetObject("Manual")
  check_eq(manual:GetParticleSystem(0):IsValid(), false, "no buffer manager")
  check(sparks:HasProperty("Hot") and sparks:HasProperty("ParticleSystem"), "the group's properties")
  local ps = I.ObjectsWithProperty.ParticleSystem
  check(#ps == 2 and ps[1] == sparks and ps[2] == Velko.GetObject("Manual"), "always a ParticleSystem")
  check_eq(I.ObjectsWithProperty.Hot[1], sparks)
  check(Velko.LM:GetLightByName("Bulb") ~= nil, "the light set loaded")
  check_error("Duplicate object/particle system name", Velko.LoadParticleSystem,
              { Name = "Windowed", FileName = "x.vep" })
  check_error("Duplicate object/particle system name", Velko.LoadParticleSystem,
              { Name = "Manual", FileName = "x.vep" })
  -- A record converted twice: the window is written back in seconds.
  local record = { Name = "Twice", Object = "model.veo2", Start = 31, End = 61 }
  Velko.LoadObject(record)
  check_near(record.Start, 1) check_near(record.End, 2)

  -- The window is closed at both ends. The group sprays from its start;
  -- an update at 2.01 would have taken it to 1.01 s, and 1.6 (0.6 s) would
  -- then have emptied it as a step back in time.
  local spark = sparks:GetParticleSystem(0):GetSimulatorPtr()
  Velko.UpdateObject(sparks, 0.99)
  check_eq(spark:GetNumParticles(), 0, "not before its start")
  for _, t in ipairs({ 1, 1.5, 2.01, 1.6 }) do Velko.UpdateObject(sparks, t) end
  check(spark:GetNumParticles() > 0, "sprayed, and not updated after its end")
  check_eq(sparks:Draw(), true)
  -- A group without buffers gets them from a manager the script makes.
  local pool = VeFixedSetParticleBufferManager()
  pool:PreAllocCPUBuffer(10 * 92)
  pool:PreAllocGPUVertexBuffer(40 * 44)
  manual:AllocDynamicBuffers(pool)
  check_eq(manual:GetParticleSystem(0):IsValid(), true)
  for _, t in ipairs({ 0, 0.1, 0.2 }) do Velko.UpdateObject(manual, t) end
  check(manual:GetParticleSystem(0):GetSimulatorPtr():GetNumParticles() > 0, "the manual group sprays")
  check_eq(manual:Draw(), true)
  check_eq(Velko.DemoTimeToObjectTime(windowed, 4), 3)
  check_eq(Velko.DemoTimeToObjectTime(windowed, 5), -1, "after the end")
  check_eq(Velko.DemoTimeToObjectTime(windowed, 0.5), -0.5)
  check_eq(Velko.DemoTimeToObjectTime(object0, 100), 100, "no end and no demo length")
  Velko.SetDemoLength(50)
  check_eq(Velko.DemoTimeToObjectTime(object0, 100), -1, "the demo's end")
  I.demoLength = nil

  local names = Velko.GetObjectNames(function(o) if o == windowed then return false end end)
  check_eq(table.concat(names, ","), "Windowed", "false counts")
end)

test("LoadAssets: a raising loader ends it, cache warming passes", function()
  local ran = {}
  DrawScriptEnv.finished = 0
  I.AssetLoadFunctions = { function() ran[#ran + 1] = 1 end, function() error("loader failed") end,
                           function() ran[#ran + 1] = 3 end }
  Velko.Config.warmCaches = true
  check_error("loader failed", I.LoadAssets)
  check_eq(table.concat(ran, ","), "1")
  check_eq(warmed.OM + warmed.GRM, 0, "no cache warming")
  check_eq(DrawScriptEnv.finished, 0, "no OnFinishedLoading")
  -- Two warming passes.
  I.AssetLoadFunctions = {}
  Velko.Config.cacheWarmPasses = 2
  local lines = printed(I.LoadAssets)
  check_eq(table.concat(lines, "|"), "Warming caches...|Warming caches...")
  check_eq(warmed.OM, 2) check_eq(warmed.GRM, 2)
  check_eq(DrawScriptEnv.finished, 1)
  Velko.Config.warmCaches = false
  Velko.Config.cacheWarmPasses = nil
  DrawScriptEnv.OnFinishedLoading = nil
end)

-- The selection's objects: four with the property P at the origin's model,
-- one square beside it and one far away.
local eye = Velko.CreateCamera({ Name = "Eye", Position = VePoint3(0, 0, 20) })
Velko.SetSceneCamera(eye)
a = Velko.LoadObject({ Name = "SelA", Object = "model.veo2", Properties = { "P" } })
b = Velko.LoadObject({ Name = "SelB", Object = "model.veo2", Properties = { "P", "Q" } })
starting = Velko.LoadObject({ Name = "SelStart", Object = "model.veo2", Start = 61, Properties = { "P" } })
ended = Velko.LoadObject({ Name = "SelEnded", Object = "model.veo2", End = 31, Properties = { "P" } })
left = Velko.LoadObject({ Name = "SelLeft", Object = "left.veo2", Properties = { "Q", "View" } })
far = Velko.LoadObject({ Name = "SelFar", Object = "far.veo2", Properties = { "View" } })

local function names(list)
  local out = {}
  for i, o in ipairs(list) do out[i] = o:GetName() end
  return table.concat(out, ",")
end

test("selections", function()
  setDemoTime(2)
  local updates = {}
  spy(ended, "UpdateObject", updates, function(self, t) return "ended" end)
  spy(starting, "UpdateObject", updates, function(self, t) return "start " .. t end)
  local cases = {
    { { DrawProperty = "Nobody" }, "" },
    { { DrawProperty = "Q", DrawPredicate = function(o) return o == a or o == b end }, "SelA,SelB",
      "the predicate on all objects, the property ignored", true },
    { { ObjectNames = { "SelB", "SelA", "Missing" } }, "SelB,SelA" },
    { { ObjectNames = { "SelB", "SelA" }, DrawProperty = "Q" }, "SelB" },
    { { DrawProperty = "P" }, "SelA,SelB,SelStart", "the one at its start, not the ended one" },
    { { DrawProperty = "P", TechniqueProperties = { "Lit" } }, "SelA,SelB,SelStart" },
    { { DrawProperty = "P", TechniqueProperties = { "Shadow" } }, "" },
    { { ObjectNames = { "SelFar", "SelLeft" } }, "SelFar,SelLeft", "not frustum-tested" },
  }
  for _, c in ipairs(cases) do
    local got = Velko.GetObjects(c[1])
    if c[4] then table.sort(got, function(x, y) return x:GetName() < y:GetName() end) end
    check_eq(names(got), c[2], c[3] or c[2])
  end
  check_eq(updates[1], "start 0", "updated to its local time")
  for _, u in ipairs(updates) do check(u ~= "ended", "the ended object is not updated") end
  ended.UpdateObject, starting.UpdateObject = nil, nil
  check(Velko.IsObjectVisible(a, 2), "in view")
  check_eq(Velko.IsObjectVisible(far, 2), nil, "outside the frustum")
  check_eq(Velko.IsObjectVisible(ended, 2), nil, "past its end")
end)

test("the default strategy: the object-light table and the draws", function()
  setDemoTime(2)
  local lm = Velko.LM
  local near = lm:CreatePointLight("NearLamp")
  near:SetColor(VeVector4(1, 1, 1, 1)) near:SetIntensity(1) near:SetFalloff(VeLight.FALLOFF_NONE)
  local distant = lm:CreatePointLight("FarLamp")
  distant:SetColor(VeVector4(1, 1, 1, 1)) distant:SetIntensity(1) distant:SetFalloff(VeLight.FALLOFF_QUADRATIC)
  distant:SetPosition(VePoint3(0, 0, 5000))
  local sun = lm:CreateDirectionalLight("Sun")
  sun:SetColor(VeVector4(1, 1, 1, 1)) sun:SetIntensity(1)
  local off = lm:CreateSpotLight("Off")
  off:SetVisible(false)
  check(near:IlluminatesBoundingBox(a:GetBoundingBox()) and not distant:IlluminatesBoundingBox(a:GetBoundingBox()),
        "the lamps differ for the objects")
  local mapping = Velko.objToLightMapping
  local draws = {}
  local objects = { a, b, starting, left, far }
  for _, o in ipairs(objects) do
    spy(o, "Draw", draws, function(self, x, y)
      local args = x == nil and "" or type(x) == "table" and table.concat(x, "+") or
                   (y and x .. ":" .. table.concat(y, "+")) or tostring(x)
      return self:GetName() .. "(" .. args .. ") " .. CoreTestLightsOf(mapping, self)
    end)
  end
  local function expected(o, lights)
    local n = 0
    for _, light in VeLights(lights) do
      if light:IlluminatesBoundingBox(o:GetBoundingBox()) then n = n + 1 end
    end
    return n
  end

  -- An empty LightSet: the table cleared, every object drawn without lights.
  mapping:AddActiveLightToObject(far, near)
  Velko.DrawObjects({ DrawProperty = "P", LightSet = {} })
  check_eq(table.concat(draws, "|"), "SelA() 0|SelB() 0|SelStart() 0")
  check_eq(CoreTestLightsOf(mapping, far), 0, "cleared")
  -- All lights: each object has its lights in the table before it is drawn.
  clear(draws)
  Velko.DrawObjects({ DrawProperty = "View" })
  check_eq(table.concat(draws, "|"), "SelLeft() " .. expected(left), "the far square is culled")
  check(expected(left) > 0 and expected(left) < lm:GetNumLights(), "some lights but not all")
  clear(draws)
  Velko.DrawObjects({ ObjectNames = { "SelB", "SelA" }, Technique = "Main" })
  check_eq(table.concat(draws, "|"), "SelB(Main) " .. expected(b) .. "|SelA(Main) " .. expected(a))
  check_eq(CoreTestLightsOf(mapping, a), expected(a))
  clear(draws)
  Velko.DrawObjects({ ObjectNames = { "SelA" }, TechniqueProperties = { "Lit" }, LightSet = { near, distant } })
  check_eq(table.concat(draws, "|"), "SelA(1:Lit) 1")
  clear(draws)
  Velko.DrawObjects({ DrawProperty = "Nobody" })
  check_eq(#draws, 0, "nothing selected, nothing drawn")
  -- No selection: every object in its window and in view.
  Velko.DrawObjects()
  local drawnNames = {}
  for i, d in ipairs(draws) do drawnNames[i] = d:match("^(%w+)") end
  table.sort(drawnNames)
  check_eq(table.concat(drawnNames, ","), "SelA,SelB,SelLeft,SelStart")

  -- Another strategy gets the culled objects of a ready list as they are.
  check_error("Argument to SetRenderingStrategy() is not a function", Velko.SetRenderingStrategy, {})
  local given
  Velko.SetRenderingStrategy(function(args) given = args end)
  Velko.DrawObjects({ ObjectList = { far, ended, a }, LightSet = { near }, Technique = "T" })
  check_eq(names(given.Objects), "SelEnded,SelA", "only the frustum test")
  check_eq(given.Lights[1], near) check_eq(given.Technique, "T") check_eq(given.TechniqueProperties, nil)
  Velko.SetRenderingStrategy(Velko.DefaultRenderingStrategy)
  check_eq(I.RenderingStrategyFunc, Velko.DefaultRenderingStrategy)
  for _, o in ipairs(objects) do o.Draw = nil end

  -- Without an active camera the frustum-based functions raise.
  Velko.CM:SetActiveCamera(nil)
  check(not pcall(Velko.DrawObjects, { DrawProperty = "P" }), "no active camera")
  Velko.CM:SetActiveCamera(eye)

  -- VeLights over the manager: (1, light 0), (2, light 1), ...
  local seen = {}
  for i, light in VeLights() do seen[#seen + 1] = i .. "=" .. light:GetName() end
  check_eq(#seen, lm:GetNumLights())
  check_eq(seen[1], "1=" .. lm:GetLightByIndex(0):GetName())
  -- Lights follow the demo time: the set's lamp is at its place.
  Velko.UpdateLights()
  check_near(lm:GetLightByName("Bulb"):GetIntensity(), 1)
end)

-- A cube map of 8 texels and its six faces' renderable views.
local R = VeGPUResource
cube = realGRM:CreateCubemap(R.GPU_RESOURCE_DYNAMIC, R.BIND_RENDER_TARGET + R.BIND_SHADER_RESOURCE, 0,
                                   VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture.MIP_NONE, 1, 8, 1, 0)
local function faceView(texture, resourceType, slice)
  local d = VeGPUResourceDescription()
  d.Texture2D.nMipSlice = 0
  d.Texture2D.nMipLevels = 1
  d.Texture2D.nFirstArraySlice = slice
  d.Texture2D.nArraySize = 1
  return texture:get():GetRenderableView(VeGPUResourceViewDescription(VE_RENDERABLE_VIEW, VE_FORMAT_R8G8B8A8_UNORM,
                                                                      resourceType, d))
end
faces = {}
for face = 0, 5 do faces[face + 1] = faceView(cube, R.GPU_RESOURCE_TEXTURE_CUBE, face) end
depth = VeCountedPtr_VeGPUDepthStencilResourceView_:Null()

test("DrawToCube: six faces, and the state put back when it fails", function()
  local cm = Velko.CM
  local ccw = em:IsFrontCounterClockwise()
  local directions = {}
  local function drawFace()
    local camera = cm:GetActiveCamera()
    local d = camera:GetDirection()
    local function round(v) return math.floor(v + 0.5) end
    directions[#directions + 1] = round(d.x) .. " " .. round(d.y) .. " " .. round(d.z)
    check_eq(em:IsFrontCounterClockwise(), not ccw, "the winding is inverted while drawing")
  end
  Velko.DrawToCube(faces, depth, VePoint3(0, 0, 0), 0.5, 100, drawFace)
  check_eq(#directions, 6)
  local distinct = {}
  for _, d in ipairs(directions) do distinct[d] = true end
  local n = 0
  for _ in pairs(distinct) do n = n + 1 end
  check_eq(n, 6, "a camera per face")
  check_eq(cm:GetActiveCamera(), eye) check_eq(em:IsFrontCounterClockwise(), ccw)

  -- Five views: five faces, then the nil-view error; the camera and the
  -- winding as before.
  directions = {}
  local five = { faces[1], faces[2], faces[3], faces[4], faces[5] }
  check_error("A view passed to Velko.DrawToCube is nil.", Velko.DrawToCube, five, depth, VePoint3(0, 0, 0), 0.5,
              100, drawFace)
  check_eq(#directions, 5)
  check_eq(cm:GetActiveCamera(), eye) check_eq(em:IsFrontCounterClockwise(), ccw)
  check_eq(I.CameraStackSize, 0)
  -- A draw function that raises at the third face: its error unchanged.
  directions = {}
  local ok, raised = pcall(Velko.DrawToCube, faces, depth, VePoint3(0, 0, 0), 0.5, 100, function()
    drawFace()
    if #directions == 3 then error({ "third face" }) end
  end)
  check(not ok and type(raised) == "table" and raised[1] == "third face", "the error value itself")
  check_eq(cm:GetActiveCamera(), eye) check_eq(em:IsFrontCounterClockwise(), ccw)
  check_eq(I.CameraStackSize, 0)
  -- A 2D texture's view is refused before anything changes.
  local flat = realGRM:CreateTexture2DArray(R.GPU_RESOURCE_DYNAMIC, R.BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                            VeGPUTexture.MIP_NONE, 1, 8, 8, 1, 1, 0)
  local flatView = faceView(flat, R.GPU_RESOURCE_TEXTURE_2D_ARRAY, 0)
  directions = {}
  check_error("The renderable views passed to DrawToCubemap must be views of a cube map.", Velko.DrawToCube,
              { flatView, flatView, flatView, flatView, flatView, flatView }, depth, VePoint3(0, 0, 0), 0.5, 100,
              drawFace)
  check_eq(#directions, 0)
  check_eq(cm:GetActiveCamera(), eye) check_eq(em:IsFrontCounterClockwise(), ccw)
  Velko.RM:SetRenderTargets(0, {}, depth)
end)

test("light and bounding-volume figures, company logos", function()
  setDemoTime(2)
  check_eq(table.concat(printed(Velko.ToggleLightVisualization), "|"), "Light Visualization enabled")
  CoreTestStartCallLog()
  I.DrawLights()
  local drawn = CoreTestCountCalls("ID3D10Device::DrawIndexed") + CoreTestCountCalls("ID3D10Device::Draw")
  check(drawn > 0, "the visualizer drew the lights")
  check_eq(table.concat(printed(Velko.ToggleLightVisualization), "|"), "Light Visualization disabled")
  CoreTestStartCallLog()
  I.DrawLights()
  check_eq(CoreTestCountCalls("ID3D10Device::DrawIndexed") + CoreTestCountCalls("ID3D10Device::Draw"), 0)
  check_eq(#printed(Velko.DisableLightVisualization), 0, "already off")
  I._gLightVisualizer.bEnabled = true
  check_eq(table.concat(printed(Velko.DisableLightVisualization), "|"), "Light Visualization disabled")

  -- The bounding volumes of the visible objects in view, one box each.
  local boxes = {}
  for _, o in pairs(I.AllObjects) do
    spy(o, "DrawBoundingVolumes", boxes, function(self) return self:GetName() end)
  end
  Velko.DrawBoundingVolumes()
  local drew = {}
  for _, name in ipairs(boxes) do drew[name] = true end
  check(drew.SelA and drew.SelLeft and drew.SelStart, "the objects in view")
  check(not drew.SelFar and not drew.SelEnded, "not those outside the view or their window")
  check_eq(tolua.type(I.BoundingVolumeVisualizer), "VeBoundingVolumeVisualizer")
  for _, o in pairs(I.AllObjects) do o.DrawBoundingVolumes = nil end
  CoreTestStartCallLog()
  Velko.DrawBoundingVolumes()
  check(CoreTestCountCalls("ID3D10Device::DrawIndexed") + CoreTestCountCalls("ID3D10Device::Draw") >= #boxes,
        "the boxes drawn")
  I.VisualizeBoundingVolumes = true
  check_eq(table.concat(printed(Velko.DisableBoundingVolumeVisualization), "|"),
           "Bounding volume visualization disabled")
  check_eq(I.VisualizeBoundingVolumes, false)
  check_eq(#printed(Velko.DisableBoundingVolumeVisualization), 0)

  -- Logos draw with "Default" while override techniques are off.
  I.DrawCompanyLogos()
  local logo = Velko.LoadObject({ Name = "Logo", Object = "model.veo2" })
  local seen = {}
  spy(logo, "Draw", seen, function(self, technique)
    return tostring(technique) .. " " .. tostring(em:AreOverrideTechniquesDisabled())
  end)
  spy(logo, "UpdateObject", seen, function(self, t) return "update " .. t end)
  I._gLogoQuad = logo
  I.DrawCompanyLogos()
  check_eq(table.concat(seen, "|"), "update 2|Default true")
  check_eq(em:AreOverrideTechniquesDisabled(), false, "enabled afterwards")
  I._gLogoQuad = nil
end)

test("the frame runs the scene steps", function()
  -- A draw script through a demo mode, drawing by property.
  local path = dir .. "/frame.lua"
  local file = assert(io.open(path, "w"))
  file:write("function Draw() Velko.DrawObjects({ DrawProperty = 'View' }) end\n")
  file:close()
  Velko.Config.demoModes = {}
  Velko.Config.DemoMode({ scriptFileName = path, name = "Frame", command = "Draw()" })
  Velko.InitDemoModes()
  local main = Velko.GetCamera("Main")
  Velko.SetSceneCamera(main)
  Velko.WM = realWM
  setDemoTime(1.5)
  Velko.SetDemoLength(3)
  local fpsBefore = I.FPSCounter.Times.current
  CoreTestStepClock(0.1)
  Velko.DrawFrame()
  check_near(main:GetPosition().x, 10 * 1.6 / 3, 1e-3, "the cameras updated to the demo time")
  check(I.FPSCounter.Times.current ~= fpsBefore, "the counter updated")
  setDemoTime(3.5)
  Velko.DrawFrame()
  check_near(Velko.demoTimer:GetTime(), 0, 1e-9, "past the demo length the demo restarted")
  check_near(main:GetPosition().x, 0, 1e-4, "and the fly-path follows")
  Velko.WM = { GetWindowWidth = function() return 320 end, GetWindowHeight = function() return 200 end }
  Velko.SetSceneCamera(eye)
end)

Velko.OM, Velko.GRM, Velko.WM = realOM, realGRM, realWM

-- The managers' objects and the test's GPU resources go before the device.
cube, faces, depth = nil, nil, nil
I.AllObjects, I.ObjectsWithProperty, I.ObjectStartTimes, I.ObjectEndTimes = {}, {}, {}, {}
I.BoundingVolumeVisualizer, I._gLightVisualizer = nil, nil
a, b, starting, ended, left, far = nil, nil, nil, nil, nil, nil
VeObjectManager:ShutDown()
ObjectsTestShutDownEffects()
collect()
