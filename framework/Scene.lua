-- Framework chunk 5: objects, particle systems, light sets, asset loading,
-- draw scripts, demo-mode switching, the rendering strategy, lights, the demo
-- length and the frame-rate counter.

local I = Velko.Internal
-- The object registry: every loaded object and particle system by its unique
-- name, the objects of each property in loading order, and the time windows
-- in seconds of demo time (a missing start is 0, a missing end never comes).
I.AllObjects = {}
I.ObjectsWithProperty = {}
I.ObjectStartTimes = {}
I.ObjectEndTimes = {}
I.ObjectIDCounter = 0
I.ParticleSystemIDCounter = 0
-- Functions that load assets, run in order by Velko.Internal.LoadAssets.
I.AssetLoadFunctions = {}

-- Loads every mode's draw script, compiles its command, resolves its event
-- handler and queues its sound track. A failure leaves the later modes as
-- they are.
function Velko.InitDemoModes()
  local modes = Velko.Config.demoModes
  for _, mode in ipairs(modes) do
    if mode.soundTrackFileName then
      local queue = Velko.Internal.AssetLoadFunctions
      queue[#queue + 1] = function()
        mode.soundTrack = Velko.AM:LoadTrack(mode.soundTrackFileName)
        if mode.soundTrack then
          tolua.takeownership(mode.soundTrack)
        end
      end
    end
    if not Velko.LoadDrawScript(mode.scriptFileName, DrawScriptEnv) then
      print("Problems loading draw script from: " .. mode.scriptFileName)
      return
    end
    if mode.command == nil then
      local command, message = loadstring(mode.commandString, "DemoMode script " .. #modes .. " " .. mode.name)
      if not command then
        error("Error in VeInitDemoModes(): " .. tostring(message))
      end
      mode.command = command
    end
    setfenv(mode.command, DrawScriptEnv)
    if mode.eventHandlerName then
      local handler = DrawScriptEnv[mode.eventHandlerName]
      if type(handler) ~= "function" then
        error("Error in VeInitDemoModes(): Can't find " .. mode.eventHandlerName .. " in \"" ..
              mode.scriptFileName .. "\"")
      end
      mode.eventHandler = handler
    end
  end
end

-- Runs a draw script once (in environment, or the globals without one), then
-- its Initialize. False when the file cannot be opened.
function Velko.LoadDrawScript(fileName, environment)
  local loaded = Velko.Internal.loadedDrawScriptSet
  if loaded[fileName] then
    return true
  end
  local file = VeFile:Open(fileName, "r")
  if not file then
    return false
  end
  tolua.takeownership(file)
  local text = VeFile:ReadFileToString(file)
  file:Close()
  local chunk, message = loadstring(text, fileName)
  if not chunk then
    error(message, 0)
  end
  if environment ~= nil then
    if type(environment) ~= "table" then
      error("LoadDrawScript requires a table as its 2nd parameter")
    end
    setfenv(chunk, environment)
  end
  -- Entered first: a script may include itself, or be included twice.
  loaded[fileName] = true
  chunk()
  local scope = environment or _G
  if type(scope.Initialize) == "function" then
    scope.Initialize()
    scope.Initialize = nil
  end
  return true
end

function Velko.SetDemoMode(index)
  local I = Velko.Internal
  local modes = Velko.Config.demoModes
  local mode = modes[index]
  if not mode then
    error("Velko.SetDemoMode() received an invalid demo mode: " .. tostring(index))
  end
  local current = I.nCurrentDemoModeIdx
  local active = modes[current]
  if active and active.eventHandler then
    active.eventHandler({ message = "exitMode", currentDemoModeIdx = current, nextDemoModeIdx = index })
  end
  if active and active.soundTrack then
    active.soundTrack:Stop()
  end
  I.nCurrentDemoModeIdx = index
  if mode.mouseVisible then
    Velko.WM:ShowMouse(true)
  elseif not Velko.IsDebugMode() then
    Velko.WM:ShowMouse(false)
  end
  if mode.eventHandler then
    mode.eventHandler({ message = "enterMode", currentDemoModeIdx = index, previousDemoModeIdx = current })
  end
  if mode.soundTrack then
    mode.soundTrack:Play()
  end
  return true
end

function Velko.GetDemoMode()
  return Velko.Internal.nCurrentDemoModeIdx
end

-- Runs every draw script again from a fresh DrawScriptEnv (key F4). Commands
-- given as Lua source are compiled again; those given as functions are kept.
function Velko.ReloadDrawScripts()
  local I = Velko.Internal
  print("Started draw-script reload...")
  local uiWasVisible = Velko.IsArtistUIVisible()
  if I.UIMovie and uiWasVisible then
    Velko.HideArtistUI()
  end
  I.UIMovie = nil
  for key in pairs(DrawScriptEnv) do
    DrawScriptEnv[key] = nil
  end
  for _, mode in ipairs(Velko.Config.demoModes) do
    if mode.commandString then
      mode.command = nil
    end
    mode.eventHandler = nil
  end
  I.loadedDrawScriptSet = {}
  collectgarbage("collect")
  Velko.InitDemoModes()
  if type(DrawScriptEnv.OnFinishedLoading) == "function" then
    DrawScriptEnv.OnFinishedLoading()
  end
  if I.UIMovie and uiWasVisible then
    Velko.ShowArtistUI()
  end
  print("Reloaded all draw scripts")
end

function Velko.IsDebugMode()
  return Velko.Internal.bDebugMode
end

function Velko.IsLaunchMode()
  return Velko.Internal.bLaunchMode
end

-- A word of the object list: it only queues a call of the named loader with
-- its record.
local function QueueingWord(loader)
  return function(args)
    local queue = Velko.Internal.AssetLoadFunctions
    queue[#queue + 1] = function() Velko[loader](args) end
  end
end

Velko.Internal.MakeLoadObjectFunc = QueueingWord("LoadObject")
Velko.Internal.MakeLoadParticleSystemFunc = QueueingWord("LoadParticleSystem")
Velko.Internal.MakeLoadLightSetFunc = QueueingWord("LoadLightSet")
Velko.Internal.MakeCreateCameraFunc = QueueingWord("CreateCamera")

-- Enters the object in the registry with its properties.
local function Register(name, object, properties)
  local I = Velko.Internal
  I.AllObjects[name] = object
  for _, property in ipairs(properties or {}) do
    object:AddProperty(property)
    local list = I.ObjectsWithProperty[property]
    if not list then
      list = {}
      I.ObjectsWithProperty[property] = list
    end
    list[#list + 1] = object
  end
end

-- The record's name, or the prefix and the next number of that counter.
local function RecordName(args, prefix, counter)
  local I = Velko.Internal
  local name = args.name or args.Name
  if not name then
    name = prefix .. I[counter]
    I[counter] = I[counter] + 1
  end
  return name
end

-- An animated model from an Object record; its window in seconds of demo
-- time is written back into the record's Start and End.
function Velko.LoadObject(args)
  local I = Velko.Internal
  local name = RecordName(args, "Object", "ObjectIDCounter")
  local existing = I.AllObjects[name]
  if existing then
    print("Duplicate object name: " .. name .. " returning original object")
    return existing
  end
  local object = Velko.OM:CreateAnimatedModel(name, args.Object or "", args.Animation or "")
  if not object then
    return nil
  end
  Register(name, object, args.Properties)
  if args.Start then
    args.Start = Velko.FrameNumberToSeconds(args.Start)
  end
  local finish
  if args.End == "END" then
    local length = object:GetAnimationLength()
    if length ~= 0 then
      finish = length + (args.Start or 0)
      args.End = finish
    end
  elseif args.End then
    args.End = Velko.FrameNumberToSeconds(args.End)
    finish = args.End
  end
  I.ObjectStartTimes[object] = args.Start
  I.ObjectEndTimes[object] = finish
  return object
end

-- A particle group from a ParticleSystem record, always with the property
-- "ParticleSystem". Names are shared with the objects and may not repeat.
function Velko.LoadParticleSystem(args)
  local I = Velko.Internal
  local name = RecordName(args, "ParticleSystem", "ParticleSystemIDCounter")
  if I.AllObjects[name] then
    error("Duplicate object/particle system name")
  end
  local animation = args.Animation or ""
  local group
  if args.ManualBufferManagement then
    group = Velko.OM:CreateParticleGroup(name, args.FileName, animation, nil)
  else
    group = Velko.OM:CreateParticleGroup(name, args.FileName, animation)
  end
  if not group then
    print(string.format("Error loading particle system: %s, %s", tostring(args.FileName), animation))
    return nil
  end
  Register(name, group, args.Properties)
  Register(name, group, { "ParticleSystem" })
  if args.Start then
    args.Start = Velko.FrameNumberToSeconds(args.Start)
  end
  if args.End then
    args.End = Velko.FrameNumberToSeconds(args.End)
  end
  I.ObjectStartTimes[group] = args.Start
  I.ObjectEndTimes[group] = args.End
  return group
end

function Velko.LoadLightSet(args)
  Velko.LM:LoadLightSet(args.FileName or "")
end

-- The loading screen: the configuration's movie, fitted into the window with
-- its aspect kept, showing the demo's and the engine's versions; nil without
-- one.
local function CreateLoadingScreen()
  local C = Velko.Config
  if not C.loadingScreenUI or VeFlashMovie == nil then
    return nil
  end
  local movie = VeFlashMovie:CreateFromFile(C.loadingScreenUI)
  if not movie then
    return nil
  end
  tolua.takeownership(movie)
  local wm = Velko.WM
  local W, H = wm:GetWindowWidth(), wm:GetWindowHeight()
  local r = (movie:GetNativeWidth() / movie:GetNativeHeight()) / C.display.screenAspectRatio
  if r > 1 then
    movie:SetDimensions(0, (H - H / r) / 2, W, H / r)
  else
    movie:SetDimensions((W - W * r) / 2, 0, W * r, H)
  end
  movie:CallFunction("SetVer", string.format("Demo version: %s, Engine version: %s",
                                             tostring(C.demoVersion or "?"),
                                             tostring(Velko.Internal.engineVersion or "?")))
  return movie
end

-- One picture of the loading screen at percent, in a scene of its own:
-- loading blocks the frame loop.
local LOADING_CLEAR_COLOR = VeVector4(0, 0, 0, 1)
function Velko.Internal.DrawLoadingScreen(movie, percent)
  if not movie then
    return
  end
  local rm = Velko.RM
  rm:SetClearColor(LOADING_CLEAR_COLOR)
  rm:BeginScene()
  rm:Clear(true, true, true)
  movie:Update(Velko.demoTimer:GetTime())
  movie:CallFunction("SetProgress", percent)
  movie:Draw()
  rm:EndScene()
  Velko.WM:PresentWindow()
end

-- Runs the loading queue in order behind the loading screen, warms the
-- caches when the configuration asks, tells the draw scripts that loading is
-- over and collects garbage, which takes the loading screen. A loader's
-- error ends it there.
function Velko.Internal.LoadAssets()
  local I = Velko.Internal
  local queue = I.AssetLoadFunctions
  local n = #queue
  local screen = CreateLoadingScreen()
  local DrawLoadingScreen = I.DrawLoadingScreen
  DrawLoadingScreen(screen, 0)
  local loaded = 0
  for _, load in ipairs(queue) do
    load()
    loaded = loaded + 1
    DrawLoadingScreen(screen, 100 * loaded / n)
  end
  local C = Velko.Config
  if C.warmCaches then
    for _ = 1, C.cacheWarmPasses or 1 do
      print("Warming caches...")
      Velko.RM:ViewportAndScissor(0, 0, 0, 0)
      Velko.OM:WarmGPUCaches()
      Velko.GRM:WarmGPUCaches()
    end
  end
  if type(DrawScriptEnv.OnFinishedLoading) == "function" then
    DrawScriptEnv.OnFinishedLoading()
  end
  screen = nil
  collectgarbage("collect")
end

function Velko.GetObject(name)
  return Velko.Internal.AllObjects[name]
end

function Velko.GetObjectNames(predicate)
  local names = {}
  for name, object in pairs(Velko.Internal.AllObjects) do
    if predicate(object) ~= nil then
      names[#names + 1] = name
    end
  end
  return names
end

-- Whether the demo time t lies in the object's window (closed at both
-- ends), and the window's start.
local function InWindow(object, t)
  local I = Velko.Internal
  local start, finish = I.ObjectStartTimes[object], I.ObjectEndTimes[object]
  return not ((start and t < start) or (finish and finish < t)), start
end

-- Updates the object to its local time when t lies in its window; true when
-- it did.
local function UpdateInWindow(object, t)
  local inside, start = InWindow(object, t)
  if inside then
    object:UpdateObject(t - (start or 0))
  end
  return inside
end

function Velko.UpdateObject(object, t)
  UpdateInWindow(object, t)
end

-- The object's local time at demo time t; -1 once its end (or, without one,
-- the demo's end) has come.
function Velko.DemoTimeToObjectTime(object, t)
  local I = Velko.Internal
  local start = I.ObjectStartTimes[object] or 0
  local finish = I.ObjectEndTimes[object] or Velko.GetDemoLength()
  if finish > 0 and finish <= t then
    return -1
  end
  return t - start
end

-- The selected objects that lie in their window and are visible, updated to
-- their local time.
function Velko.GetObjects(args)
  local I = Velko.Internal
  local t = Velko.demoTimer:GetTime()
  local property, predicate = args.DrawProperty, args.DrawPredicate
  local candidates
  if args.ObjectNames then
    candidates = {}
    for _, name in ipairs(args.ObjectNames) do
      local object = I.AllObjects[name]
      if object and (property == nil or object:HasProperty(property)) then
        candidates[#candidates + 1] = object
      end
    end
  elseif predicate == nil and property ~= nil then
    candidates = I.ObjectsWithProperty[property]
    if not candidates then
      return {}
    end
  else
    candidates = {}
    for _, object in pairs(I.AllObjects) do
      candidates[#candidates + 1] = object
    end
  end
  local techniques = args.TechniqueProperties
  local starts, ends = I.ObjectStartTimes, I.ObjectEndTimes
  local selected, n = {}, 0
  for i = 1, #candidates do
    local object = candidates[i]
    if (predicate == nil or predicate(object)) and
       (techniques == nil or object:HasMatchingTechnique(#techniques, techniques)) then
      -- The window test of UpdateInWindow, inline: this runs for every object
      -- drawn in every frame.
      local start, finish = starts[object], ends[object]
      if not ((start and t < start) or (finish and finish < t)) then
        object:UpdateObject(t - (start or 0))
        if object:IsVisible() then
          n = n + 1
          selected[n] = object
        end
      end
    end
  end
  return selected
end

-- Draws the selection (or the ready ObjectList) that meets the active
-- camera's frustum through the rendering strategy.
function Velko.DrawObjects(args)
  args = args or {}
  local objects = args.ObjectList or Velko.GetObjects(args)
  if #objects == 0 then
    return
  end
  local frustum = Velko.CM:GetActiveCamera():GetFrustum()
  local inView, n = {}, 0
  for i = 1, #objects do
    local object = objects[i]
    if object:IntersectsFrustum(frustum) then
      n = n + 1
      inView[n] = object
    end
  end
  Velko.Internal.RenderingStrategyFunc({
    Objects = inView,
    Lights = args.LightSet,
    Technique = args.Technique,
    TechniqueProperties = args.TechniqueProperties,
  })
end

function Velko.SetRenderingStrategy(strategy)
  if type(strategy) ~= "function" then
    error("Argument to SetRenderingStrategy() is not a function")
  end
  Velko.Internal.RenderingStrategyFunc = strategy
end

-- The lights of a table (like pairs), or of the light manager as (1, light
-- 0), (2, light 1), ... with the count read once.
function VeLights(lights)
  if lights then
    return pairs(lights)
  end
  local manager = Velko.LM
  local count = manager:GetNumLights()
  local index = 0
  return function()
    if index >= count then
      return nil
    end
    index = index + 1
    return index, manager:GetLightByIndex(index - 1)
  end
end

-- Gives each object the lights that reach its bounding box in the
-- object-light table, then draws it; the table holds this call's objects.
function Velko.DefaultRenderingStrategy(args)
  local mapping = Velko.objToLightMapping
  mapping:Clear()
  -- The lights are the same for every object of the call.
  local lights = {}
  for _, light in VeLights(args.Lights) do
    lights[#lights + 1] = light
  end
  local technique, techniques = args.Technique, args.TechniqueProperties
  local objects = args.Objects
  local count = #lights
  for j = 1, #objects do
    local object = objects[j]
    local box = object:GetBoundingBox()
    for i = 1, count do
      local light = lights[i]
      if light:IlluminatesBoundingBox(box) then
        mapping:AddActiveLightToObject(object, light)
      end
    end
    if technique then
      object:Draw(technique)
    elseif not techniques then
      object:Draw()
    else
      object:Draw(#techniques, techniques)
    end
  end
end

Velko.Internal.RenderingStrategyFunc = Velko.DefaultRenderingStrategy

function Velko.UpdateLights()
  local t = Velko.demoTimer:GetTime()
  for _, light in VeLights() do
    light:Update(t)
  end
end

-- In its window, visible, and not outside the active camera's frustum by
-- its bounding sphere or its box.
function Velko.IsObjectVisible(object, t)
  if not InWindow(object, t) or not object:IsVisible() then
    return nil
  end
  local frustum = Velko.CM:GetActiveCamera():GetFrustum()
  local sphere = object:GetBoundingSphere()
  if frustum:CullSphere(sphere:GetCenter(), sphere:GetRadius()) == VeFrustum.OUTSIDE then
    return nil
  end
  local box = object:GetBoundingBox()
  if frustum:CullAxisAlignedBox(box:GetMinCorner(), box:GetMaxCorner()) == VeFrustum.OUTSIDE then
    return nil
  end
  return true
end

-- The bounding volumes of every object in its window, in view and visible.
function Velko.DrawBoundingVolumes()
  local I = Velko.Internal
  if not I.BoundingVolumeVisualizer then
    I.BoundingVolumeVisualizer = VeBoundingVolumeVisualizer()
  end
  local frustum = Velko.CM:GetActiveCamera():GetFrustum()
  local t = Velko.demoTimer:GetTime()
  local shown = {}
  for _, object in pairs(I.AllObjects) do
    if UpdateInWindow(object, t) and object:IntersectsFrustum(frustum) and object:IsVisible() then
      shown[#shown + 1] = object
    end
  end
  for _, object in ipairs(shown) do
    object:DrawBoundingVolumes(I.BoundingVolumeVisualizer)
  end
end

function Velko.DisableBoundingVolumeVisualization()
  local I = Velko.Internal
  if I.VisualizeBoundingVolumes then
    print("Bounding volume visualization disabled")
    I.VisualizeBoundingVolumes = false
  end
end

function Velko.ToggleLightVisualization()
  local visualizer = Velko.Internal._gLightVisualizer
  visualizer.bEnabled = not visualizer.bEnabled
  if visualizer.bEnabled then
    print("Light Visualization enabled")
  else
    print("Light Visualization disabled")
  end
end

function Velko.DisableLightVisualization()
  local visualizer = Velko.Internal._gLightVisualizer
  if visualizer.bEnabled then
    print("Light Visualization disabled")
    visualizer.bEnabled = false
  end
end

function Velko.Internal.DrawLights()
  local visualizer = Velko.Internal._gLightVisualizer
  if visualizer and visualizer.bEnabled then
    for _, light in VeLights() do
      visualizer:DrawLight(light)
    end
  end
end

-- The company logos, never in an override technique.
function Velko.Internal.DrawCompanyLogos()
  local logo = Velko.Internal._gLogoQuad
  if not logo then
    return
  end
  logo:UpdateObject(Velko.demoTimer:GetTime())
  local em = Velko.EM
  em:ForceDisableOverrideTechniques(true)
  logo:Draw("Default")
  em:ForceDisableOverrideTechniques(false)
end

-- Draws the scene six times from vPosition into the faces of a cube map. On
-- an error the override camera and the winding are put back before the
-- error goes on.
function Velko.DrawToCube(cubeMapViews, dsView, vPosition, fNear, fFar, DrawFunc)
  local resource = cubeMapViews[1]:get():GetResource()
  if resource:GetType() ~= VeGPUResource.GPU_RESOURCE_TEXTURE_CUBE then
    error("The renderable views passed to DrawToCubemap must be views of a cube map.")
  end
  local size = tolua.cast(resource, "const VeGPUTextureCube"):GetWidth()
  local camera = VeCamera()
  local em = Velko.EM
  local flip = not Ve3DAPIInfo:NeedCubeMapFlip()
  if flip then
    em:SetFrontCounterClockwise(not em:IsFrontCounterClockwise())
  end
  Velko.PushOverrideCamera(camera)
  local ok, message = pcall(function()
    local rm = Velko.RM
    for i = 1, 6 do
      local view = cubeMapViews[i]
      if view == nil or dsView == nil then
        error("A view passed to Velko.DrawToCube is nil.")
      end
      rm:SetRenderTargets(1, { view }, dsView)
      rm:Viewport(0, 0, size, size)
      camera:SetCubemapCamera(i - 1, vPosition, fNear, fFar)
      DrawFunc()
    end
  end)
  Velko.PopOverrideCamera()
  if flip then
    em:SetFrontCounterClockwise(not em:IsFrontCounterClockwise())
  end
  if not ok then
    error(message, 0)
  end
end

-- The demo length in seconds, nil until set.
Velko.Internal.demoLength = nil

function Velko.SetDemoLength(seconds)
  Velko.Internal.demoLength = seconds
end

function Velko.GetDemoLength()
  return Velko.Internal.demoLength or -1
end

-- A function that moves the demo time by delta, never below 0.
function Velko.Internal.DemoTimeAdvanceFunc(delta)
  return function()
    local timer = Velko.demoTimer
    timer:SetTime(math.max(0, timer:GetTime() + delta))
  end
end

-- The rates of the last ten frames, oldest first, and their mean.
Velko.Internal.FPSCounter = {
  Times = { previous = 0, current = 0 },
  Samples = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
  fps = 0,
}

function Velko.Internal.UpdateFPSCounter()
  local counter = Velko.Internal.FPSCounter
  local times = counter.Times
  times.previous = times.current
  times.current = Velko.engineTimer:GetTime()
  local duration = times.current - times.previous
  local rate = 0
  if duration ~= 0 then
    rate = 1 / duration
  end
  local samples = counter.Samples
  local sum = rate
  for i = 1, 9 do
    samples[i] = samples[i + 1]
    sum = sum + samples[i]
  end
  samples[10] = rate
  counter.fps = sum / 10
end

-- The debug overlay's switch (key S flips it).
function Velko.ToggleDebugStats()
  Velko.Internal.renderDebugStats = not Velko.Internal.renderDebugStats
end

function Velko.ShowDebugStats()
  Velko.Internal.renderDebugStats = true
end

-- The render manager's frame statistics as the debug overlay shows them.
function Velko.GetFormattedFrameStats()
  local stats = Velko.RM:GetFrameStats()
  return "Primitives:\n" ..
    "\tPoints:    " .. stats:GetValue(VE_STAT_POINT_COUNT) .. "\n" ..
    "\tLines:     " .. stats:GetValue(VE_STAT_LINE_COUNT) .. "\n" ..
    "\tTriangles: " .. stats:GetValue(VE_STAT_TRIANGLE_COUNT) .. "\n" ..
    "Calls:\n" ..
    "\tDraw Indexed:     " .. stats:GetValue(VE_STAT_DRAWINDEXED_CALLS) .. "\n" ..
    "\tDraw Non-Indexed: " .. stats:GetValue(VE_STAT_DRAWNONINDEXED_CALLS) .. "\n" ..
    "\tClear:            " .. stats:GetValue(VE_STAT_CLEAR_CALLS) .. "\n" ..
    "Locks(VB/IB/CB):        " .. stats:GetValue(VE_STAT_VB_LOCKS) .. "/" ..
    stats:GetValue(VE_STAT_IB_LOCKS) .. "/" .. stats:GetValue(VE_STAT_CB_LOCKS) .. "\n"
end

local overlayRed = VeVector4(1, 0, 0, 1)
local overlayWhite = VeVector4(1, 1, 1, 1)
local cameraFormat = "Camera: %.2f %.2f %.2f\nViewDir:  %.2f %.2f %.2f\nUp vector: %.2f %.2f %.2f\n" ..
                     "FOV %.2f Near: %.1f Far: %.1f"

-- The debug overlay, in the debug font: frame rate, demo time, the current
-- shot, the statistics and the adapter; the active camera; the profiler's
-- state; a running benchmark's results.
function Velko.Internal.DrawDebugOverlay()
  local I = Velko.Internal
  local C = Velko.Config
  local font = I.debugFont
  local fps = I.FPSCounter.fps
  local time = Velko.demoTimer:GetTime()
  local frame = Velko.SecondsToFrameNumber(time)
  local shotText = "\n\n\n"
  local shot = Velko.GetCurrentShot()
  if shot then
    shotText = "\nCurrent shot: " .. tostring(shot.Name) .. "\n" .. tostring(shot.MayaFile) .. "\n" ..
               string.format("Local frame: %.2f", shot.LocalStartFrame + frame - shot.StartFrame)
  end
  local text = string.format("FPS: %.2f (%.2f ms)\nFrame: %.2f (Time: %.2f)", fps, 1000 / fps, frame, time) ..
               shotText .. "\n" .. Velko.GetFormattedFrameStats() .. "\n" .. Velko.GetFormattedResourceStats() ..
               "\nGPU: " .. C.GPUDescription .. "\nVendor: " .. C.GPUVendor .. "\nDriver: " .. C.GPUDriverVersion
  font:RenderText(0, 50, 200, 65, text, overlayRed)

  local camera = Velko.CM:GetActiveCamera()
  if camera then
    local p, d, u = camera:GetPosition(), camera:GetDirection(), camera:GetUpVector()
    font:RenderText(500, 0, 500, 500, string.format(cameraFormat, p.x, p.y, p.z, d.x, d.y, d.z, u.x, u.y, u.z,
                                                    camera:GetFOV(), camera:GetNearPlaneDistance(),
                                                    camera:GetFarPlaneDistance()), overlayRed)
  end

  if Velko.ScriptProfiler:IsProfiling() then
    font:RenderText(250, 0, 300, 25, "PROFILING DRAW SCRIPT", overlayRed)
  end

  if I.benchmark then
    font:RenderTextCentered(0.38, "Benchmarking.  Press Alt+B to abort...", overlayWhite)
    font:RenderTextCentered(0.58, Velko.FormatBenchmarkResults(Velko.GetBenchmarkResults()), overlayWhite)
  end
end
