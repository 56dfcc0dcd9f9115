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

-- A Lua-owned font of that size: the custom font, else the system font
-- (saying so when a message is given).
local function MakeFont(size, fallbackMessage)
  local font = VeFont:CreateCustomFont("defaultfont.vef2", size)
  if not font then
    if fallbackMessage then
      print(fallbackMessage)
    end
    font = VeFont:CreateSystemFont("Arial", size, nil, nil)
  end
  if font then
    tolua.takeownership(font)
  end
  return font
end

-- SPACE on the launch screen: the screen fades out from now.
local function BeginLaunchFade()
  Velko.Internal.fadeLaunchModeStartTime = Velko.engineTimer:GetTime()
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
  I.debugFont = MakeFont(15, "Unable to load default font.  Falling back to D3DX fonts")
  local C = Velko.Config
  if C.logoQuad then
    I._gLogoQuad = Velko.OM:CreateAnimatedModel("_LogoQuad", C.logoQuad, "")
  end
  if C.launchModeQuad then
    I.launchModeQuad = Velko.OM:CreateAnimatedModel("_LaunchModeQuad", C.launchModeQuad, "")
  end
  if I.bLaunchMode then
    if not I.launchModeQuad then
      print("ERROR: Launch mode Quad object didn't load. Did you set the launchModeQuad variable in the ini file?")
    end
    I.launchFont = MakeFont(30)
    I.LAUNCH_MODE_CYCLE_RATE = 1.5
    I.LAUNCH_MODE_FADEOUT_LENGTH = 1
    I.launchColor1 = VeVector4(1, 0, 0, 1)
    I.launchColor2 = VeVector4(1, 1, 1, 1)
    I.showLaunchModeScreen = true
    I.fadeLaunchModeStartTime = nil
    Velko.BlockInput(VeKeyEvent.KEY_SPACE, BeginLaunchFade)
  end
  I.renderDebugStats = false
end

function Velko.OnFinishedLoading()
  if not Velko.Internal.bLaunchMode then
    Velko.Internal.RestartSoundTrack()
  end
  if Velko.Internal.bBenchmarkOnStartup then
    Velko.RunBenchmark()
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
  -- benchmark runs. In launch mode it starts silent under the launch screen,
  -- which shows from the next frame until SPACE.
  if I.benchmark == nil then
    local length = Velko.GetDemoLength()
    if length >= 0 and length < Velko.demoTimer:GetTime() then
      Velko.RestartDemo()
      if I.bLaunchMode then
        Velko.Internal.PauseResumeSoundTrack(true)
        I.showLaunchModeScreen = true
        Velko.BlockInput(VeKeyEvent.KEY_SPACE, BeginLaunchFade)
        return
      end
    end
  end

  if I.benchmark then
    Velko.AdvanceBenchmarkFrame()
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
  if I.bLaunchMode and I.showLaunchModeScreen then
    Velko.Internal.DrawLaunchModeFrame()
  end

  -- The overlays draw whatever blocks the demo's own drawing.
  local rm = Velko.RM
  local blocked = rm:AreDrawsBlocked()
  if blocked then
    rm:SetDrawBlocking(false)
  end

  if I.debugFont and I.renderDebugStats then
    Velko.Internal.DrawDebugOverlay()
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
  if I.benchmark then
    Velko.GatherBenchmarkStats()
  end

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

-- The launch screen's colours, filled in each frame.
local launchBlack = VeVector4(0, 0, 0, 0)
local launchTitleColor = VeVector4(1, 0, 0, 1)
local launchPromptColor = VeVector4(1, 1, 1, 1)

-- The launch screen: the launch model on black, the window title and a
-- prompt pulsing between the two launch colours. After SPACE the text fades
-- out; when it is gone the demo starts from its beginning.
function Velko.Internal.DrawLaunchModeFrame()
  local I = Velko.Internal
  local rm, grm, wm = Velko.RM, Velko.GRM, Velko.WM
  rm:SetRenderTargets(1, { grm:GetBackBufferView() }, grm:GetDefaultZBufferView())
  rm:ViewportAndScissor(0, 0, wm:GetWindowWidth(), wm:GetWindowHeight())
  rm:SetClearColor(launchBlack)
  rm:Clear(true, true, true)

  local now = Velko.engineTimer:GetTime()
  local p = 0.5 * math.sin(now * math.pi / I.LAUNCH_MODE_CYCLE_RATE) + 0.5

  I.fLaunchScreenFade = 1
  if I.fadeLaunchModeStartTime then
    local fade = 1 - math.min(1, math.max(0, (now - I.fadeLaunchModeStartTime) / I.LAUNCH_MODE_FADEOUT_LENGTH))
    if fade == 0 then
      Velko.RestartDemo()
      I.showLaunchModeScreen = false
      I.fadeLaunchModeStartTime = nil
    end
    I.fLaunchScreenFade = fade
  end

  local model = I.launchModeQuad
  if model then
    local em = Velko.EM
    em:ForceDisableOverrideTechniques(true)
    model:Draw("Default")
    em:ForceDisableOverrideTechniques(false)
  end

  local font = I.launchFont
  if font then
    local fade = I.fLaunchScreenFade
    -- The title fades by its alpha as the prompt does.
    launchTitleColor.x, launchTitleColor.w = fade, fade
    font:RenderTextCentered(0.1, Velko.Config.display.windowTitle, launchTitleColor)
    local c1, c2 = I.launchColor1, I.launchColor2
    local q = 1 - p
    launchPromptColor.x = fade * (q * c1.x + p * c2.x)
    launchPromptColor.y = fade * (q * c1.y + p * c2.y)
    launchPromptColor.z = fade * (q * c1.z + p * c2.z)
    launchPromptColor.w = fade * (q * c1.w + p * c2.w)
    font:RenderTextCentered(0.85, "Press space to begin...", launchPromptColor)
  end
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
