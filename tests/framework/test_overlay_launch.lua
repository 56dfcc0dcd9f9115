-- The debug overlay and the launch screen, drawn with recording fonts over
-- doubles of the managers, the statistics, the profiler and the timers: the
-- overlay's blocks, the frame's overlay and launch steps, launch mode's
-- start-up, its SPACE, pulse and fade, and the demo's end in launch mode.

dofile(SCRIPT_DIR .. "/framework_test_support.lua")

local I = Velko.Internal
local K = VeKeyEvent

local function colorText(c)
  return string.format("(%.3f %.3f %.3f %.3f)", c.x, c.y, c.z, c.w)
end

-- A font that records what it is asked to draw, colours read at the call.
local function recordingFont()
  local font = { drawn = {} }
  function font:RenderText(x, y, w, h, text, color)
    self.drawn[#self.drawn + 1] = { x = x, y = y, w = w, h = h, text = text, color = colorText(color) }
    return true
  end
  function font:RenderTextCentered(y, text, color)
    self.drawn[#self.drawn + 1] = { centered = true, y = y, text = text, color = colorText(color) }
    return true
  end
  return font
end

local function statsDouble(values)
  return { GetValue = function(_, id) return values[id] or 0 end }
end
local frameStats = statsDouble({ [VE_STAT_TRIANGLE_COUNT] = 12, [VE_STAT_DRAWINDEXED_CALLS] = 3 })
local resourceStats = statsDouble({ [VE_STAT_VBCOUNT] = 2, [VE_STAT_VBSIZE] = 2048 })

local blocked = false
local profiling = false
local activeCamera = nil
Velko.WM = { GetWindowWidth = function() return 640 end, GetWindowHeight = function() return 360 end }
Velko.RM = {
  GetFrameStats = function() return frameStats end,
  AreDrawsBlocked = function() return blocked end,
  SetDrawBlocking = function(self, b) blocked = b record("SetDrawBlocking")(self, b) end,
  ViewportAndScissor = record("ViewportAndScissor"),
  SetRenderTargets = function(self, n, views, depth)
    note("SetRenderTargets " .. n .. " " .. tostring(views[1]) .. " " .. tostring(depth))
  end,
  SetClearColor = function(self, c) note("SetClearColor " .. colorText(c)) end,
  Clear = record("Clear"),
}
Velko.GRM = {
  GetResourceStats = function() return resourceStats end,
  GetBackBufferView = function() return "backBufferView" end,
  GetDefaultZBufferView = function() return "zBufferView" end,
}
Velko.EM = { ForceDisableOverrideTechniques = record("ForceDisableOverrideTechniques") }
Velko.CM = { GetActiveCamera = function() return activeCamera end }
Velko.ScriptProfiler = { IsProfiling = function() return profiling end }
local demoTime, engineTime = 0, 0
Velko.demoTimer = { GetTime = function() return demoTime end,
                    SetTime = function(self, t) demoTime = t record("SetTime")(self, t) end }
Velko.engineTimer = { GetTime = function() return engineTime end }
Velko.Config.GPUDescription = "Test GPU"
Velko.Config.GPUVendor = "Test Vendor"
Velko.Config.GPUDriverVersion = "1.2.3"
Velko.Config.display = { windowTitle = "Orrery" }

-- The main block's text after the FPS and frame lines.
local function mainTail(shotText)
  return shotText .. "\n" .. Velko.GetFormattedFrameStats() .. "\n" .. Velko.GetFormattedResourceStats() ..
         "\nGPU: Test GPU\nVendor: Test Vendor\nDriver: 1.2.3"
end

-- The overlay drawn once with the font; what it drew.
local function overlay(font)
  font = font or recordingFont()
  I.debugFont = font
  I.DrawDebugOverlay()
  return font.drawn
end

test("the overlay's main block: frame rate, time, shot, statistics and adapter", function()
  I.FPSCounter = { Times = { previous = 0, current = 0 }, Samples = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, fps = 0 }
  -- Before the first frame the rate is 0: "inf" ms.
  demoTime = 0
  local drawn = overlay()
  check_eq(#drawn, 1, "the main block alone")
  check_eq(drawn[1].text, "FPS: 0.00 (inf ms)\nFrame: 1.00 (Time: 0.00)" .. mainTail("\n\n\n"))
  check_eq(string.format("%d %d %d %d %s", drawn[1].x, drawn[1].y, drawn[1].w, drawn[1].h, drawn[1].color),
           "0 50 200 65 (1.000 0.000 0.000 1.000)")
  -- Ten frames of exactly 1/60 s.
  for i = 1, 10 do
    engineTime = i / 60
    I.UpdateFPSCounter()
  end
  check(overlay()[1].text:find("FPS: 60.00 (16.67 ms)\n", 1, true) == 1, "60 frames a second")
  -- A current shot: its name, file and local frame (frame 61 at 2 s).
  local shots = I.ShotTable
  I.ShotTable = { { Name = "Orbit", StartFrame = 31, EndFrame = 100, MayaFile = "orbit.ma", LocalStartFrame = 5 } }
  I.prevShot = nil
  demoTime = 2
  check_eq(overlay()[1].text,
           "FPS: 60.00 (16.67 ms)\nFrame: 61.00 (Time: 2.00)" ..
           mainTail("\nCurrent shot: Orbit\norbit.ma\nLocal frame: 35.00"))
  -- Past the shot's end: three line breaks in its place.
  demoTime = 4
  check_eq(overlay()[1].text, "FPS: 60.00 (16.67 ms)\nFrame: 121.00 (Time: 4.00)" .. mainTail("\n\n\n"))
  I.ShotTable, I.prevShot = shots, nil
  demoTime = 0
end)

test("the camera, profiling and benchmark blocks appear only with what they show", function()
  local camera = VeCamera()
  camera:SetPosition(VePoint3(1, 2, 3))
  camera:SetLookAt(VePoint3(1, 2, -7), VeVector3(0, 1, 0))
  camera:SetFrustum(45, 16 / 9, 0.5, 250)
  local results, formatted = { frameCount = 3 }, nil
  local getResults, formatResults = Velko.GetBenchmarkResults, Velko.FormatBenchmarkResults
  Velko.GetBenchmarkResults = function() return results end
  Velko.FormatBenchmarkResults = function(r) formatted = r return "Benchmark results: \nFPS: 1/2/3\n" end

  local red, white = "(1.000 0.000 0.000 1.000)", "(1.000 1.000 1.000 1.000)"
  local function describe(drawn)
    local parts = {}
    for i = 2, #drawn do
      local d = drawn[i]
      if d.centered then
        parts[#parts + 1] = string.format("centred %.2f %s %s", d.y, d.text, d.color)
      else
        parts[#parts + 1] = string.format("%d %d %d %d %s %s", d.x, d.y, d.w, d.h, d.text, d.color)
      end
    end
    return table.concat(parts, " | ")
  end
  local cameraText = "Camera: 1.00 2.00 3.00\nViewDir:  0.00 0.00 -1.00\nUp vector: 0.00 1.00 0.00\n" ..
                     "FOV " .. string.format("%.2f", camera:GetFOV()) .. " Near: 0.5 Far: 250.0"
  local cases = {
    { "nothing", nil, false, nil, "" },
    { "camera", camera, false, nil, "500 0 500 500 " .. cameraText .. " " .. red },
    { "profiling", nil, true, nil, "250 0 300 25 PROFILING DRAW SCRIPT " .. red },
    { "benchmark", nil, false, {},
      "centred 0.38 Benchmarking.  Press Alt+B to abort... " .. white ..
      " | centred 0.58 Benchmark results: \nFPS: 1/2/3\n " .. white },
  }
  for _, case in ipairs(cases) do
    activeCamera, profiling, I.benchmark = case[2], case[3], case[4]
    check_eq(describe(overlay()), case[5], case[1])
  end
  check(formatted == results, "the benchmark's own record is formatted")
  -- All at once, in the order camera, profiling, benchmark.
  activeCamera, profiling, I.benchmark = camera, true, {}
  local drawn = overlay()
  check_eq(#drawn, 5)
  check_eq(drawn[2].x .. " " .. drawn[3].x .. " " .. drawn[4].y .. " " .. drawn[5].y, "500 250 0.38 0.58")
  activeCamera, profiling, I.benchmark = nil, false, nil
  Velko.GetBenchmarkResults, Velko.FormatBenchmarkResults = getResults, formatResults
end)

-- The frame's own steps recorded; those of the other chunks stubbed.
local stubs = {}
local function stub(tableName, name)
  local t = tableName == "Velko" and Velko or I
  stubs[#stubs + 1] = { t, name, t[name] }
  t[name] = function() note(name) end
end
for _, name in ipairs({ "UpdateCameras", "UpdateLights" }) do stub("Velko", name) end
for _, name in ipairs({ "DrawLights", "DrawCompanyLogos", "UpdateFPSCounter" }) do stub("I", name) end
local realDrawOverlay, realDrawLaunch = I.DrawDebugOverlay, I.DrawLaunchModeFrame
I._gLogDisplayer = { Display = record("Display") }
Velko.Config.demoModes = { { name = "Test", command = function() note("command") end } }
I.nCurrentDemoModeIdx = 1

-- One frame: its calls, the stubs' steps but the mode's command left out.
local function frame()
  Velko.DrawFrame()
  return (recorded():gsub("UpdateCameras; UpdateLights; ", ""):gsub("DrawLights; DrawCompanyLogos; ", "")
                    :gsub("; UpdateFPSCounter", ""))
end

test("the frame draws the overlay over a lifted draw block, with the font and the switch only", function()
  I.DrawDebugOverlay = function() note("overlay") end
  local tail = "ViewportAndScissor 0 0 640 360; Display"
  local cases = {
    { "no font, off", nil, false, false, "command; " .. tail },
    { "no font, on", nil, true, false, "command; " .. tail },
    { "font, off", recordingFont(), false, false, "command; " .. tail },
    { "font, on", recordingFont(), true, false, "command; overlay; " .. tail },
    { "font, on, blocked", recordingFont(), true, true,
      "command; SetDrawBlocking false; overlay; " .. tail .. "; SetDrawBlocking true" },
  }
  for _, case in ipairs(cases) do
    I.debugFont, I.renderDebugStats, blocked = case[2], case[3], case[4]
    check_eq(frame(), case[5], case[1])
  end
  blocked = false
  -- S's switch shows and hides it from the next frame.
  I.renderDebugStats = false
  Velko.ToggleDebugStats()
  check_eq(frame(), "command; overlay; " .. tail)
  Velko.ToggleDebugStats()
  check_eq(frame(), "command; " .. tail)
  blocked, I.debugFont = false, nil
  I.DrawDebugOverlay = realDrawOverlay
end)

local realFont = VeFont
local realOM = Velko.OM
-- InitEngine with its steps of other chunks on doubles: the log displayer
-- (which wants the engine's own timer), the light visualizer and the demo
-- modes.
local function initEngine()
  local displayer, visualizer, initModes = VeLogDisplayer, VeLightVisualizer, Velko.InitDemoModes
  VeLogDisplayer = function() return { Display = record("Display") } end
  VeLightVisualizer = function() return {} end
  Velko.InitDemoModes = function() end
  local ok, err = pcall(Velko.InitEngine)
  VeLogDisplayer, VeLightVisualizer, Velko.InitDemoModes = displayer, visualizer, initModes
  if not ok then error(err, 0) end
end
-- InitEngine in launch mode; the fonts come from a double, the launch model
-- from the object manager's double when given.
local function initLaunchMode(withModel)
  I.bLaunchMode = true
  Velko.Config.logoQuad = false
  Velko.Config.launchModeQuad = withModel and "KarvoLogo.veo2" or false
  Velko.OM = { CreateAnimatedModel = function(self, name, file, animation)
    note("CreateAnimatedModel " .. name .. " " .. file .. " '" .. animation .. "'")
    return { Draw = record("model:Draw") }
  end }
  VeFont = {
    CreateCustomFont = function(self, file, size) note("CreateCustomFont " .. file .. " " .. size) end,
    CreateSystemFont = function(self, face, size)
      note("CreateSystemFont " .. face .. " " .. size)
      return recordingFont()
    end,
  }
  local lines = printed(initEngine)
  VeFont, Velko.OM = realFont, realOM
  return table.concat(lines, "|")
end

test("InitEngine in launch mode: the ERROR line, the launch font and constants, input blocked until SPACE", function()
  I.launchModeQuad = nil
  local lines = initLaunchMode(false)
  check_eq(lines, "Unable to load default font.  Falling back to D3DX fonts|ERROR: Launch mode Quad object " ..
                  "didn't load. Did you set the launchModeQuad variable in the ini file?")
  check_eq(recorded(), "CreateCustomFont defaultfont.vef2 15; CreateSystemFont Arial 15; " ..
                       "CreateCustomFont defaultfont.vef2 30; CreateSystemFont Arial 30")
  check(I.launchFont and I.launchFont ~= I.debugFont, "a launch font of its own")
  check_eq(I.LAUNCH_MODE_CYCLE_RATE, 1.5)
  check_eq(I.LAUNCH_MODE_FADEOUT_LENGTH, 1)
  check_eq(tolua.type(I.launchColor1) .. " " .. colorText(I.launchColor1) .. " " .. colorText(I.launchColor2),
           "VeVector4 (1.000 0.000 0.000 1.000) (1.000 1.000 1.000 1.000)")
  check_eq(I.showLaunchModeScreen, true)
  check_eq(I.fadeLaunchModeStartTime, nil)
  check_eq(I.renderDebugStats, false)
  check_eq(I.inputBlocked, true)
  check_eq(I.unblockKey, K.KEY_SPACE)
  -- With the model: no ERROR line.
  lines = initLaunchMode(true)
  check_eq(lines, "Unable to load default font.  Falling back to D3DX fonts")
  check(recorded():find("CreateAnimatedModel _LaunchModeQuad KarvoLogo.veo2 ''", 1, true), "the launch model")
  -- Outside launch mode none of it.
  I.bLaunchMode = false
  I.launchFont, I.LAUNCH_MODE_CYCLE_RATE, I.inputBlocked, I.unblockKey, I.showLaunchModeScreen = nil
  Velko.Config.launchModeQuad = false
  VeFont = { CreateCustomFont = function() return recordingFont() end }
  initEngine()
  VeFont = realFont
  check(I.launchFont == nil and I.LAUNCH_MODE_CYCLE_RATE == nil and not I.inputBlocked and
        I.showLaunchModeScreen == nil, "no launch state outside launch mode")
  I._gKeyMappingTable = {}
  recorded()
end)

test("SPACE on the launch screen: modifiers keep the block, SPACE starts the fade at that time", function()
  initLaunchMode(true)
  I._gKeyMappingTable = {}
  recorded()
  engineTime = 7.25
  for _, modifiers in ipairs({ K.MODIFIER_SHIFT, K.MODIFIER_CTRL, K.MODIFIER_ALT }) do
    Velko.KeyPressed(VeKeyEvent(K.KEY_SPACE, 0, modifiers))
    check(I.inputBlocked and I.fadeLaunchModeStartTime == nil, "SPACE with modifiers " .. modifiers)
  end
  Velko.KeyPressed(VeKeyEvent(K.KEY_A, 0, 0))
  check(I.inputBlocked, "another key")
  Velko.KeyPressed(VeKeyEvent(K.KEY_SPACE, 0, 0))
  check_eq(I.inputBlocked, false)
  check_eq(I.fadeLaunchModeStartTime, 7.25)
end)

-- The launch screen drawn once at that engine time: the font's drawing, the
-- calls made.
local function launchFrame(time)
  engineTime = time
  local font = recordingFont()
  I.launchFont = font
  I.DrawLaunchModeFrame()
  return font.drawn, recorded()
end

test("the launch screen: target, clear, model, title and the prompt's pulse", function()
  initLaunchMode(true)
  recorded()
  local drawn, made = launchFrame(0)
  check_eq(made, "SetRenderTargets 1 backBufferView zBufferView; ViewportAndScissor 0 0 640 360; " ..
                 "SetClearColor (0.000 0.000 0.000 0.000); Clear true true true; " ..
                 "ForceDisableOverrideTechniques true; model:Draw Default; ForceDisableOverrideTechniques false")
  check_eq(#drawn, 2)
  check_eq(string.format("%.2f %s %s", drawn[1].y, drawn[1].text, drawn[1].color), "0.10 Orrery (1.000 0.000 0.000 1.000)")
  check_eq(string.format("%.2f %s", drawn[2].y, drawn[2].text), "0.85 Press space to begin...")
  -- The prompt's colour: the mix at p 0.5, 1 and 0.
  for _, case in ipairs({ { 0, "(1.000 0.500 0.500 1.000)" }, { 0.75, "(1.000 1.000 1.000 1.000)" },
                          { 2.25, "(1.000 0.000 0.000 1.000)" } }) do
    drawn = launchFrame(case[1])
    check_eq(drawn[2].color, case[2], "at " .. case[1] .. " s")
  end
  check_eq(I.fLaunchScreenFade, 1)
  -- Without a launch model the screen is drawn without it.
  I.launchModeQuad = nil
  drawn, made = launchFrame(0)
  check(not made:find("Draw"), "no model drawn")
  check_eq(#drawn, 2)
end)

test("the fade after SPACE: half at 0.5 s, the title's alpha too; at 0 the demo restarts once", function()
  initLaunchMode(true)
  I._gKeyMappingTable = {}
  local restarts = 0
  local restart = Velko.RestartDemo
  Velko.RestartDemo = function() restarts = restarts + 1 end
  engineTime = 10
  Velko.KeyPressed(VeKeyEvent(K.KEY_SPACE, 0, 0))
  recorded()
  -- 10.5 s: p is 0.5 (the sine of 7 pi is 0), the fade a half.
  local drawn = launchFrame(10.5)
  check_near(I.fLaunchScreenFade, 0.5, 1e-12)
  check_eq(drawn[1].color, "(0.500 0.000 0.000 0.500)", "the title, alpha included")
  check_eq(drawn[2].color, "(0.500 0.250 0.250 0.500)", "the prompt")
  check_eq(restarts, 0)
  check(I.showLaunchModeScreen and I.fadeLaunchModeStartTime == 10, "still fading")
  launchFrame(10.99)
  check_eq(restarts, 0)
  drawn = launchFrame(11)
  check_eq(restarts, 1)
  check_eq(I.fLaunchScreenFade, 0)
  check_eq(I.showLaunchModeScreen, false)
  check_eq(I.fadeLaunchModeStartTime, nil)
  check_eq(drawn[1].color, "(0.000 0.000 0.000 0.000)")
  -- Through the frame: the screen is no longer drawn, the demo plays.
  I.DrawLaunchModeFrame = function() note("launch screen") end
  Velko.SetDemoLength(20)
  demoTime = 0.1
  recorded()
  check_eq(frame(), "command; ViewportAndScissor 0 0 640 360; Display")
  check_eq(restarts, 1)
  Velko.RestartDemo = restart
  I.DrawLaunchModeFrame = realDrawLaunch
end)

test("the demo's end in launch mode: silent restart, nothing drawn, the screen again from the next frame", function()
  initLaunchMode(true)
  I.showLaunchModeScreen = false
  I.inputBlocked = false
  I.DrawLaunchModeFrame = function() note("launch screen") end
  local pause = I.PauseResumeSoundTrack
  I.PauseResumeSoundTrack = function(p) note("PauseResumeSoundTrack " .. tostring(p)) end
  local restartTrack = I.RestartSoundTrack
  I.RestartSoundTrack = function() note("RestartSoundTrack") end
  local onRestart = 0
  DrawScriptEnv.OnDemoRestart = function() onRestart = onRestart + 1 end
  Velko.SetDemoLength(20)
  demoTime = 19.9
  recorded()
  check_eq(frame(), "command; ViewportAndScissor 0 0 640 360; Display", "before the end")
  demoTime = 20.05
  check_eq(frame(), "SetTime 0; RestartSoundTrack; PauseResumeSoundTrack true", "the end: nothing drawn")
  check_eq(onRestart, 1)
  check_eq(I.showLaunchModeScreen, true)
  check_eq(I.inputBlocked, true)
  check_eq(I.unblockKey, K.KEY_SPACE)
  check_eq(frame(), "command; launch screen; ViewportAndScissor 0 0 640 360; Display", "the screen")
  -- The same SPACE starts the fade.
  engineTime = 30
  Velko.KeyPressed(VeKeyEvent(K.KEY_SPACE, 0, 0))
  check_eq(I.fadeLaunchModeStartTime, 30)
  DrawScriptEnv.OnDemoRestart = nil
  I.PauseResumeSoundTrack, I.RestartSoundTrack = pause, restartTrack
  I.DrawLaunchModeFrame = realDrawLaunch
  I.bLaunchMode = false
end)
