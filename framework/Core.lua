-- Framework chunk 1: root tables, entry points, the frame, the launch screen
-- and the manager globals.

Velko = {}
Velko.Internal = {}
DrawScriptEnv = {}

local I = Velko.Internal

-- Draw scripts read every global; their own assignments stay in DrawScriptEnv.
I._drawScriptEnvMT = { __index = _G }
setmetatable(DrawScriptEnv, I._drawScriptEnvMT)

I.loadedDrawScriptSet = {}
I.atExitCallbacks = {}
I.nCurrentDemoModeIdx = 1
I.bLaunchMode = false
I.bDebugMode = false
I.bBenchmarkOnStartup = false
I.fLaunchScreenFade = 1
I.toggleProfiling = nil
I.trackDraws = nil

-- Loads and runs a draw script once into DrawScriptEnv.
function include(fileName)
  if not Velko.LoadDrawScript(fileName, DrawScriptEnv) then
    error(string.format("Error including script \"%s\"", tostring(fileName)))
  end
end

function Velko.InitEngine()
  local I = Velko.Internal
  -- The object-list file sees only its four words.
  Velko.ObjectIniEnv = {
    Object = I.MakeLoadObjectFunc,
    ParticleSystem = I.MakeLoadParticleSystemFunc,
    Camera = I.MakeCreateCameraFunc,
    LightSet = I.MakeLoadLightSetFunc,
  }
  -- Lua-owned: both go when the state closes.
  I._gLogDisplayer = VeLogDisplayer(Velko.engineTimer)
  I._gLightVisualizer = VeLightVisualizer()
  I._gLightVisualizer.bEnabled = false
  I.VisualizeBoundingVolumes = false
  I.InstallDefaultKeyBindings()
  Velko.InitDemoModes()
  local font = VeFont:CreateCustomFont("defaultfont.vef2", 15)
  if not font then
    print("Unable to load default font.  Falling back to D3DX fonts")
    font = VeFont:CreateSystemFont("Arial", 15, nil, nil)
  end
  if font then
    tolua.takeownership(font)
  end
  I.debugFont = font
  local C = Velko.Config
  if C.logoQuad then
    I._gLogoQuad = Velko.OM:CreateAnimatedModel("_LogoQuad", C.logoQuad, "")
  end
  if C.launchModeQuad then
    I.launchModeQuad = Velko.OM:CreateAnimatedModel("_LaunchModeQuad", C.launchModeQuad, "")
  end
  I.renderDebugStats = false
end

function Velko.OnFinishedLoading()
  if not Velko.Internal.bLaunchMode then
    Velko.Internal.RestartSoundTrack()
  end
end

function Velko.DrawFrame()
  local I = Velko.Internal
  local profiler = Velko.ScriptProfiler
  -- A profiling request takes effect at a frame boundary.
  if I.toggleProfiling and not profiler:IsProfiling() then
    I.toggleProfiling = nil
    profiler:StartProfiling()
  end

  local mode = Velko.Config.demoModes[I.nCurrentDemoModeIdx]
  if not mode then
    error("Invalid demo mode")
  end
  if mode.command == nil then
    error("Demo mode command is nil")
  end

  -- Past a known demo length the demo starts again, except while a
  -- benchmark runs.
  if I.benchmark == nil and not I.bLaunchMode then
    local length = Velko.GetDemoLength()
    if length >= 0 and length < Velko.demoTimer:GetTime() then
      Velko.RestartDemo()
    end
  end

  if I.ArtistUIVisible then
    Velko.Internal.UpdateArtistUI()
  end

  local tracking = I.trackDraws
  if tracking then
    Velko.OM:StartDrawTracking()
  end

  Velko.UpdateCameras()
  Velko.UpdateLights()

  mode.command()

  Velko.Internal.DrawLights()
  if I.VisualizeBoundingVolumes then
    Velko.DrawBoundingVolumes()
  end
  Velko.Internal.DrawCompanyLogos()

  -- The overlays draw whatever blocks the demo's own drawing.
  local rm = Velko.RM
  local blocked = rm:AreDrawsBlocked()
  if blocked then
    rm:SetDrawBlocking(false)
  end

  local wm = Velko.WM
  rm:ViewportAndScissor(0, 0, wm:GetWindowWidth(), wm:GetWindowHeight())
  I._gLogDisplayer:Display()

  if I.ArtistUIVisible then
    Velko.Internal.DrawArtistUI()
  end

  if Velko.IsTextureVisualizationEnabled() then
    local visualizer = I.textureVisualizer
    visualizer:Update(Velko.engineTimer:GetTime())
    visualizer:DrawFrame()
  end

  if tracking then
    Velko.OM:EndDrawTracking()
    I.trackDraws = nil
  end

  Velko.Internal.UpdateFPSCounter()

  if I.toggleProfiling and profiler:IsProfiling() then
    I.toggleProfiling = nil
    profiler:EndProfiling()
  end

  if blocked then
    rm:SetDrawBlocking(true)
  end
end

function Velko.AtExit(callback)
  local callbacks = Velko.Internal.atExitCallbacks
  callbacks[#callbacks + 1] = callback
end

function Velko.ShutDown()
  for _, callback in ipairs(Velko.Internal.atExitCallbacks) do
    callback()
  end
end

function Velko.RestartDemo()
  if type(DrawScriptEnv.OnDemoRestart) == "function" then
    DrawScriptEnv.OnDemoRestart()
  end
  Velko.demoTimer:SetTime(0)
  Velko.Internal.RestartSoundTrack()
end

-- The managers, which Lua's collector never deletes.
local function Manager(class)
  local manager = class:GetPtr()
  tolua.releaseownership(manager)
  return manager
end

Velko.WM = Manager(VeWindowManager)
Velko.EM = Manager(VeEffectManager)
Velko.RM = Manager(VeRenderManager)
Velko.GRM = Manager(VeGPUResourceManager)
Velko.OM = Manager(VeObjectManager)
Velko.CM = Manager(VeCameraManager)
Velko.LM = Manager(VeLightManager)
Velko.AM = Manager(VeAudioManager)
WM = Velko.WM
EM = Velko.EM
RM = Velko.RM
GRM = Velko.GRM
OM = Velko.OM
CM = Velko.CM
LM = Velko.LM
AM = Velko.AM
Velko.ScriptProfiler = Manager(VeScriptProfiler)
