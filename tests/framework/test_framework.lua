-- The framework's chunks as the core package runs them at open, after the
-- engine's other packages: demo modes and draw scripts, mode switching and
-- reload, the frame through recording doubles of the managers, shots, the
-- input entry points and the configuration table.

check(GPUTestOpenDevice(), "a device on the windowless context")
local I = Velko.Internal
local dir = test_tmpdir()

dofile(SCRIPT_DIR .. "/framework_test_support.lua")

-- Recording doubles of the managers the framework calls.
local blocked = false
local profiling = false
Velko.WM = { GetWindowWidth = function() return 320 end, GetWindowHeight = function() return 200 end,
             ShowMouse = record("ShowMouse") }
Velko.RM = { AreDrawsBlocked = function() note("AreDrawsBlocked") return blocked end,
             SetDrawBlocking = function(self, b) blocked = b record("SetDrawBlocking")(self, b) end,
             ViewportAndScissor = record("ViewportAndScissor") }
Velko.OM = { StartDrawTracking = record("StartDrawTracking"), EndDrawTracking = record("EndDrawTracking") }
Velko.ScriptProfiler = {
  IsProfiling = function() return profiling end,
  StartProfiling = function(self) profiling = true record("StartProfiling")(self) end,
  EndProfiling = function(self) profiling = false record("EndProfiling")(self) end,
}
local demoTime = 0
Velko.demoTimer = { GetTime = function() return demoTime end,
                    SetTime = function(self, t) demoTime = t record("SetTime")(self, t) end }

local files = 0
-- A draw-script file of that text; its path.
local function script(text)
  files = files + 1
  local path = dir .. "/script" .. files .. ".lua"
  local file = assert(io.open(path, "w"))
  file:write(text)
  file:close()
  return path
end

local function reset()
  Velko.Config.demoModes = {}
  I.loadedDrawScriptSet = {}
  I.nCurrentDemoModeIdx = 1
  I.bDebugMode = false
  for key in pairs(DrawScriptEnv) do DrawScriptEnv[key] = nil end
  recorded()
end

test("the root tables and the configuration defaults", function()
  check_eq(getmetatable(DrawScriptEnv), I._drawScriptEnvMT)
  check_eq(I._drawScriptEnvMT.__index, _G)
  check_eq(getmetatable(Velko.Config), Velko.Config._mt)
  local defaults = {
    { "AUTO", 42000000 }, { "API", "" }, { "POOL_DEFAULT", 0 }, { "POOL_MANAGED", 1 },
    { "launchModeQuad", "KarvoLogo.veo2" }, { "logoQuad", "Logos.veo2" }, { "warmCaches", false },
  }
  for _, d in ipairs(defaults) do check_eq(rawget(Velko.Config, d[1]), d[2], d[1]) end
  check_eq(Velko.Config.config, Velko.Config)
  check_eq(type(Velko.Config.GPUDescription), "string")
  for _, key in ipairs({ "cacheWarmPasses", "demoName", "cardName", "objectListFileName" }) do
    check_eq(rawget(Velko.Config, key), nil, key .. " is not set")
  end
  check_eq(type(engine), "table")
  -- Configuration files read the globals through the table.
  check_eq(Velko.Config.string, string)
  check_eq(Velko.Config.VeVector3, VeVector3)
  check_eq(ALT + CTRL + SHIFT, 2 ^ 29 + 2 ^ 30 + 2 ^ 31)
  check_eq(next(I._gKeyMappingTable), nil)
  check_eq(I.inputBlocked, false)
  -- The managers are the engine's and never collected.
  check_eq(tolua.type(WM), "VeWindowManager")
  check_eq(tolua.type(LM), "VeLightManager")
  check(CM == VeCameraManager:GetPtr(), "CM is the camera manager")
end)

test("DemoMode validation", function()
  reset()
  local invalid = {
    { scriptFileName = "a.lua", name = 1, command = "x()" },
    { scriptFileName = "a.lua", name = "no command" },
    { scriptFileName = 3, name = "n", command = "x()" },
    { scriptFileName = "a.lua", name = "n", command = 4 },
    { scriptFileName = "a.lua", name = "n", command = "x()", eventHandler = print },
  }
  for _, params in ipairs(invalid) do
    check_error("Invalid parameter list to Velko.Config.DemoMode()", Velko.Config.DemoMode, params)
  end
  check_eq(#Velko.Config.demoModes, 0)
  Velko.Config.DemoMode({ scriptFileName = "a.lua", name = "m", command = "x()", soundTrack = "t.ogg",
                          eventHandler = "OnEvent", mouseVisible = true })
  local mode = Velko.Config.demoModes[1]
  check_eq(mode.commandString, "x()")
  check_eq(mode.command, nil)
  check_eq(mode.soundTrackFileName, "t.ogg")
  check_eq(mode.eventHandlerName, "OnEvent")
  check_eq(mode.mouseVisible, true)
end)

test("InitDemoModes: one script for two modes, compiled commands, handlers and failures", function()
  reset()
  local shared = script("LoadCount = (LoadCount or 0) + 1\nfunction Draw(n) drawn = n end\n" ..
                        "function OnEvent(e) events = (events or '') .. e.message end\n")
  Velko.Config.DemoMode({ scriptFileName = shared, name = "One", command = "Draw(1)" })
  Velko.Config.DemoMode({ scriptFileName = shared, name = "Two", command = "Draw(2)", eventHandler = "OnEvent" })
  Velko.Config.DemoMode({ scriptFileName = shared, name = "Bad", command = "error('bad command')" })
  Velko.InitDemoModes()
  check_eq(DrawScriptEnv.LoadCount, 1, "the script ran once")
  local modes = Velko.Config.demoModes
  modes[1].command()
  check_eq(DrawScriptEnv.drawn, 1)
  modes[2].command()
  check_eq(DrawScriptEnv.drawn, 2, "both commands see one DrawScriptEnv")
  check_eq(rawget(_G, "drawn"), nil)
  check_eq(modes[2].eventHandler, DrawScriptEnv.OnEvent)
  check_error('[string "DemoMode script 3 Bad"]:1: bad command', modes[3].command)
  -- A missing script stops the initialisation there.
  reset()
  Velko.Config.DemoMode({ scriptFileName = shared, name = "A", command = "Draw(1)" })
  Velko.Config.DemoMode({ scriptFileName = dir .. "/missing.lua", name = "B", command = "Draw(2)" })
  Velko.Config.DemoMode({ scriptFileName = shared, name = "C", command = "Draw(3)" })
  local lines = printed(Velko.InitDemoModes)
  check_eq(lines[1], "Problems loading draw script from: " .. dir .. "/missing.lua")
  check(modes ~= Velko.Config.demoModes and Velko.Config.demoModes[1].command ~= nil, "the first mode is ready")
  check_eq(Velko.Config.demoModes[3].command, nil, "the later modes stay uninitialised")
  -- Handlers that are not functions, commands that do not compile.
  local cases = {
    { { scriptFileName = shared, name = "H", command = "x()", eventHandler = "LoadCount" },
      "Error in VeInitDemoModes(): Can't find LoadCount in \"" .. shared .. "\"" },
    { { scriptFileName = shared, name = "H", command = "x()", eventHandler = "Nowhere" },
      "Can't find Nowhere in" },
    { { scriptFileName = shared, name = "S", command = "x(" }, "Error in VeInitDemoModes(): " },
  }
  for _, c in ipairs(cases) do
    reset()
    Velko.Config.DemoMode(c[1])
    check_error(c[2], Velko.InitDemoModes)
  end
end)

test("LoadDrawScript and include", function()
  reset()
  -- Initialize after the whole top level, also when it includes first.
  local inner = script("order = (order or '') .. 'inner '\n")
  local first = script("include('" .. inner .. "')\norder = order .. 'outer '\n" ..
                       "function Initialize() order = order .. 'init' end\n")
  check_eq(Velko.LoadDrawScript(first, DrawScriptEnv), true)
  check_eq(DrawScriptEnv.order, "inner outer init")
  check_eq(DrawScriptEnv.Initialize, nil, "removed after it ran")
  -- An Initialize defined before an include runs when the included file ends.
  reset()
  local inner2 = script("order = order .. 'inner '\n")
  local second = script("function Initialize() order = order .. 'init ' end\norder = 'outer '\n" ..
                        "include('" .. inner2 .. "')\norder = order .. 'rest'\n")
  Velko.LoadDrawScript(second, DrawScriptEnv)
  check_eq(DrawScriptEnv.order, "outer inner init rest")
  -- Loaded files run once; missing ones raise through include.
  DrawScriptEnv.order = ""
  include(inner2)
  check_eq(DrawScriptEnv.order, "", "an included file runs once")
  check_error("Error including script \"x.lua\"", include, "x.lua")
  check_eq(Velko.LoadDrawScript(dir .. "/none.lua", DrawScriptEnv), false)
  check_error("LoadDrawScript requires a table as its 2nd parameter", Velko.LoadDrawScript, script("x = 1"), 5)
  check_error("unexpected symbol", Velko.LoadDrawScript, script("x = = 1"), DrawScriptEnv)
  -- Without an environment the script runs in the globals.
  Velko.LoadDrawScript(script("globalFromScript = 7\nfunction Initialize() globalInit = true end"))
  check_eq(rawget(_G, "globalFromScript"), 7)
  check_eq(rawget(_G, "globalInit"), true)
  check_eq(rawget(_G, "Initialize"), nil)
  globalFromScript, globalInit = nil, nil
end)

test("SetDemoMode: events, mouse, refusal", function()
  reset()
  local path = script("log = ''\nfunction OnEvent(e)\n" ..
                      "  log = log .. e.message .. ' ' .. e.currentDemoModeIdx .. ' ' .. " ..
                      "tostring(e.nextDemoModeIdx or e.previousDemoModeIdx) .. ';'\nend\n")
  Velko.Config.DemoMode({ scriptFileName = path, name = "A", command = "x()", eventHandler = "OnEvent" })
  Velko.Config.DemoMode({ scriptFileName = path, name = "B", command = "x()", eventHandler = "OnEvent",
                          mouseVisible = true })
  Velko.InitDemoModes()
  check_eq(Velko.SetDemoMode(2), true)
  check_eq(DrawScriptEnv.log, "exitMode 1 2;enterMode 2 1;")
  check_eq(Velko.GetDemoMode(), 2)
  check_eq(recorded(), "ShowMouse true")
  DrawScriptEnv.log = ""
  Velko.SetDemoMode(2)
  check_eq(DrawScriptEnv.log, "exitMode 2 2;enterMode 2 2;", "switching to the active mode sends both")
  check_error("Velko.SetDemoMode() received an invalid demo mode: 3", Velko.SetDemoMode, 3)
  check_eq(Velko.GetDemoMode(), 2, "the mode stays")
  recorded()
  Velko.SetDemoMode(1)
  check_eq(recorded(), "ShowMouse false", "hidden outside debug mode")
  I.bDebugMode = true
  check_eq(Velko.IsDebugMode(), true)
  Velko.SetDemoMode(1)
  check_eq(recorded(), "", "untouched in debug mode")
  check_eq(Velko.IsLaunchMode(), false)
end)

test("ReloadDrawScripts", function()
  reset()
  local path = script("reloads = (reloads or 0)\nfunction OnFinishedLoading() finished = true end\n" ..
                      "function Draw() drawCount = (drawCount or 0) + 1 end\n")
  Velko.Config.DemoMode({ scriptFileName = path, name = "S", command = "Draw()" })
  Velko.Config.DemoMode({ scriptFileName = path, name = "F", command = function() functionRan = true end })
  Velko.InitDemoModes()
  DrawScriptEnv.stale = true
  local stringCommand = Velko.Config.demoModes[1].command
  local lines = printed(Velko.ReloadDrawScripts)
  check_eq(table.concat(lines, "|"), "Started draw-script reload...|Reloaded all draw scripts")
  check_eq(DrawScriptEnv.stale, nil, "an old global is gone")
  check_eq(DrawScriptEnv.finished, true, "OnFinishedLoading ran")
  check(Velko.Config.demoModes[1].command ~= stringCommand, "the string command was compiled again")
  Velko.Config.demoModes[1].command()
  check_eq(DrawScriptEnv.drawCount, 1)
  local f = Velko.Config.demoModes[2].command
  check_eq(type(f), "function", "a function command is kept")
  f()
  check_eq(DrawScriptEnv.functionRan, true, "and runs in the new DrawScriptEnv")
  check_eq(getmetatable(DrawScriptEnv), I._drawScriptEnvMT)
end)

test("the frame through the doubles", function()
  reset()
  function FrameCommand() note("command") end
  local path = script("function Draw() FrameCommand() end\n")
  Velko.Config.DemoMode({ scriptFileName = path, name = "F", command = "Draw()" })
  Velko.InitDemoModes()
  -- The frame's steps of the other chunks, recorded in their places.
  local steps = {}
  for _, name in ipairs({ "UpdateCameras", "UpdateLights", "DrawBoundingVolumes" }) do
    steps[name] = Velko[name]
    Velko[name] = function() note(name) end
  end
  for _, name in ipairs({ "DrawLights", "DrawCompanyLogos", "UpdateFPSCounter" }) do
    steps[name] = I[name]
    I[name] = function() note(name) end
  end
  I._gLogDisplayer = { Display = record("Display") }
  local function frame()
    Velko.DrawFrame()
    return recorded():gsub("UpdateCameras; UpdateLights; command; DrawLights; DrawCompanyLogos", "command")
                     :gsub("; UpdateFPSCounter", "")
  end
  Velko.DrawFrame()
  check_eq(recorded(), "UpdateCameras; UpdateLights; command; DrawLights; DrawCompanyLogos; AreDrawsBlocked; " ..
                       "ViewportAndScissor 0 0 320 200; Display; UpdateFPSCounter")
  I.VisualizeBoundingVolumes = true
  Velko.DrawFrame()
  check(recorded():find("command; DrawLights; DrawBoundingVolumes; DrawCompanyLogos", 1, true), "bounding volumes")
  I.VisualizeBoundingVolumes = false
  -- Past a known demo length the demo restarts before the frame is drawn.
  demoTime = 2
  check_eq(frame(), "command; AreDrawsBlocked; ViewportAndScissor 0 0 320 200; Display", "no length, no restart")
  Velko.SetDemoLength(2)
  check_eq(frame(), "command; AreDrawsBlocked; ViewportAndScissor 0 0 320 200; Display", "not before the length")
  demoTime = 2.01
  check_eq(frame(), "SetTime 0; command; AreDrawsBlocked; ViewportAndScissor 0 0 320 200; Display")
  Velko.SetDemoLength(0)
  demoTime = 0.001
  check_eq(frame(), "SetTime 0; command; AreDrawsBlocked; ViewportAndScissor 0 0 320 200; Display", "a length of 0")
  check_eq(frame(), "command; AreDrawsBlocked; ViewportAndScissor 0 0 320 200; Display", "at 0 itself")
  -- While a benchmark runs it steps the time before the drawing and gathers
  -- after the frame-rate counter; the demo end is its own.
  demoTime = 5
  I.benchmark = {}
  local advance, gather = Velko.AdvanceBenchmarkFrame, Velko.GatherBenchmarkStats
  Velko.AdvanceBenchmarkFrame = function() note("AdvanceBenchmarkFrame") end
  Velko.GatherBenchmarkStats = function() note("GatherBenchmarkStats") end
  check_eq(frame(), "AdvanceBenchmarkFrame; command; AreDrawsBlocked; ViewportAndScissor 0 0 320 200; Display; " ..
                    "GatherBenchmarkStats", "no restart while a benchmark runs")
  I.benchmark = nil
  Velko.AdvanceBenchmarkFrame, Velko.GatherBenchmarkStats = advance, gather
  I.demoLength = nil
  demoTime = 0
  check_eq(frame(), "command; AreDrawsBlocked; ViewportAndScissor 0 0 320 200; Display")
  -- Profiling requests take effect at frame boundaries.
  I.toggleProfiling = true
  I.toggleProfiling = true
  check_eq(frame(), "StartProfiling; command; AreDrawsBlocked; ViewportAndScissor 0 0 320 200; Display")
  check_eq(frame(), "command; AreDrawsBlocked; ViewportAndScissor 0 0 320 200; Display", "one request")
  I.toggleProfiling = true
  check_eq(frame(), "command; AreDrawsBlocked; ViewportAndScissor 0 0 320 200; Display; EndProfiling")
  check_eq(I.toggleProfiling, nil)
  -- Draw tracking brackets the next frame only.
  I.trackDraws = true
  check_eq(frame(), "StartDrawTracking; command; AreDrawsBlocked; ViewportAndScissor 0 0 320 200; Display; " ..
                    "EndDrawTracking")
  check_eq(I.trackDraws, nil)
  -- The artist interface updates before the drawing and draws after the
  -- log; the texture visualizer comes after it and before draw tracking
  -- ends.
  local overlays = { UpdateArtistUI = I.UpdateArtistUI, DrawArtistUI = I.DrawArtistUI,
                     textureVisualizer = I.textureVisualizer, TextureVisEnable = I.TextureVisEnable }
  local engineTimer = Velko.engineTimer
  I.UpdateArtistUI = function() note("UpdateArtistUI") end
  I.DrawArtistUI = function() note("DrawArtistUI") end
  I.textureVisualizer = { Update = record("Update"), DrawFrame = record("DrawFrame") }
  Velko.engineTimer = { GetTime = function() return 7.5 end }
  I.ArtistUIVisible = true
  I.TextureVisEnable = true
  I.trackDraws = true
  check_eq(frame(), "UpdateArtistUI; StartDrawTracking; command; AreDrawsBlocked; ViewportAndScissor 0 0 320 200; " ..
                    "Display; DrawArtistUI; Update 7.5; DrawFrame; EndDrawTracking")
  I.ArtistUIVisible = nil
  check_eq(frame(), "command; AreDrawsBlocked; ViewportAndScissor 0 0 320 200; Display; Update 7.5; DrawFrame",
           "the visualizer without the interface")
  for _, name in ipairs({ "UpdateArtistUI", "DrawArtistUI", "textureVisualizer", "TextureVisEnable" }) do
    I[name] = overlays[name]
  end
  Velko.engineTimer = engineTimer
  -- A draw block is lifted for the overlays and back after the frame.
  blocked = true
  check_eq(frame(), "command; AreDrawsBlocked; SetDrawBlocking false; ViewportAndScissor 0 0 320 200; Display; " ..
                    "SetDrawBlocking true")
  check_eq(blocked, true)
  blocked = false
  -- No mode, no command: nothing later runs.
  I.nCurrentDemoModeIdx = 5
  check_error("Invalid demo mode", Velko.DrawFrame)
  I.nCurrentDemoModeIdx = 1
  Velko.Config.demoModes[1].command = nil
  check_error("Demo mode command is nil", Velko.DrawFrame)
  check_eq(recorded(), "")
  FrameCommand = nil
  for name, fn in pairs(steps) do
    if Velko[name] then Velko[name] = fn else I[name] = fn end
  end
  I._gLogDisplayer = nil
end)

test("RestartDemo and AtExit", function()
  reset()
  demoTime = 12
  DrawScriptEnv.OnDemoRestart = function() restarted = (restarted or 0) + 1 end
  Velko.RestartDemo()
  check_eq(rawget(_G, "restarted"), 1)
  check_eq(demoTime, 0)
  DrawScriptEnv.OnDemoRestart = "not a function"
  demoTime = 3
  Velko.RestartDemo()
  check_eq(demoTime, 0, "a non-function OnDemoRestart is ignored")
  restarted = nil
  local order = {}
  Velko.AtExit(function() order[#order + 1] = "a" end)
  Velko.AtExit(function() order[#order + 1] = "b" end)
  Velko.ShutDown()
  check_eq(table.concat(order), "ab")
  I.atExitCallbacks = {}
end)

test("the sound track of the active mode", function()
  reset()
  -- A recording double of a clip: its calls with their arguments.
  local function track(name)
    return { Stop = function(self, ...) record(name .. ":Stop")(self, ...) end,
             Play = function(self, ...) record(name .. ":Play")(self, ...) end }
  end
  Velko.Config.demoModes = { { soundTrack = track("one") }, { soundTrack = track("two") }, {} }
  local cases = {
    { "restart", function() I.RestartSoundTrack() end, "one:Stop; one:Play" },
    { "pause at 12", function() demoTime = 12 I.PauseResumeSoundTrack(true) end, "one:Stop" },
    { "resume at 20", function() demoTime = 20 I.PauseResumeSoundTrack(false) end, "one:Play 20" },
    { "the second mode's", function() I.nCurrentDemoModeIdx = 2 I.RestartSoundTrack() end, "two:Stop; two:Play" },
    { "RestartDemo, after the time is 0", function()
        I.nCurrentDemoModeIdx = 1
        demoTime = 7
        Velko.RestartDemo()
      end, "SetTime 0; one:Stop; one:Play" },
    { "OnFinishedLoading", function() I.bLaunchMode = false Velko.OnFinishedLoading() end, "one:Stop; one:Play" },
    { "OnFinishedLoading in launch mode", function()
        I.bLaunchMode = true
        Velko.OnFinishedLoading()
        I.bLaunchMode = false
      end, "" },
    { "a mode without a track", function()
        I.nCurrentDemoModeIdx = 3
        I.RestartSoundTrack()
        I.PauseResumeSoundTrack(true)
        I.PauseResumeSoundTrack(false)
      end, "" },
    { "no mode at all", function()
        I.nCurrentDemoModeIdx = 9
        I.RestartSoundTrack()
        I.PauseResumeSoundTrack(false)
      end, "" },
  }
  for _, c in ipairs(cases) do
    recorded()
    c[2]()
    check_eq(recorded(), c[3], c[1])
  end
  I.nCurrentDemoModeIdx = 1
  demoTime = 0
end)

test("shots and frame numbers", function()
  local env = I.ShotIniEnv
  local keys = {}
  for k in pairs(env) do keys[#keys + 1] = k end
  table.sort(keys)
  check_eq(table.concat(keys, ","), "FPS,Shot")
  check_eq(env.Shot, Velko.AddShot)
  check_eq(Velko.FrameNumberToSeconds(31), 1)
  check_eq(Velko.SecondsToFrameNumber(1.5), 46)
  env.Shot({ Name = "Intro", StartFrame = 1, EndFrame = 31 })
  env.Shot({ Name = "Main", StartFrame = 31, EndFrame = 91, MayaFile = "main.mb" })
  check_error("Required shot information is missing.  Shots must have Name, StartFrame, EndFrame",
              Velko.AddShot, { Name = "NoEnd", StartFrame = 1 })
  check_error("Tried to create two shots with the name: Main", Velko.AddShot,
              { Name = "Main", StartFrame = 1, EndFrame = 2 })
  check_eq(Velko.GetShot("Main").MayaFile, "main.mb")
  check_eq(Velko.GetShot("None"), nil)
  demoTime = 1
  check_eq(Velko.GetCurrentShot().Name, "Main", "at the end frame of one shot the next is current")
  demoTime = 0.5
  check_eq(Velko.GetCurrentShot().Name, "Intro")
  demoTime = -1
  check_eq(Velko.GetCurrentShot(), nil, "before every shot")
  local names = {}
  for _, shot in Velko.Shots() do names[#names + 1] = shot.Name end
  check_eq(table.concat(names, ","), "Intro,Main")
  env.FPS = 24
  check_eq(Velko.GetAnimationFPS(), 24)
  check_eq(Velko.SecondsToFrameNumber(1), 25)
  check_eq(Velko.FrameNumberToSeconds(49), 2)
  env.FPS = 30
  I.ShotTable = {}
  I.prevShot = nil
end)

test("input: blocking, press any key, the responder chain and bindings", function()
  reset()
  local K = VeKeyEvent
  local function press(key, modifiers)
    local event = VeKeyEvent(key, 0, modifiers or 0)
    Velko.KeyPressed(event)
    return event
  end
  local ran = {}
  local function action(name) return function() ran[#ran + 1] = name end end
  local map = I._gKeyMappingTable
  map[K.KEY_D + CTRL + SHIFT] = { description = "debug", debugOnly = true, action = action("debug") }
  map[K.KEY_W] = { description = "wire", debugOnly = false, action = action("wire") }
  press(K.KEY_D, K.MODIFIER_CTRL + K.MODIFIER_SHIFT)
  press(K.KEY_W)
  check_eq(table.concat(ran, ","), "wire", "a debug-only binding needs debug mode")
  I.bDebugMode = true
  press(K.KEY_D, K.MODIFIER_CTRL + K.MODIFIER_SHIFT)
  check_eq(table.concat(ran, ","), "wire,debug")
  ran = {}

  -- A responder that accepts a key stops it before the bindings.
  local seen = {}
  local responder = {
    KeyPressed = function(self, e) seen[#seen + 1] = "press " .. e:GetKey() if e:GetKey() == K.KEY_W then e:Accept() end end,
    KeyReleased = function(self, e) seen[#seen + 1] = "release" end,
    MouseMoved = function(self, e) seen[#seen + 1] = "move" end,
  }
  local function below() seen[#seen + 1] = "below" end
  local ignoring = { KeyPressed = below, KeyReleased = below, MouseMoved = below }
  I._gInputResponderChain = { obj = responder, next = { obj = ignoring } }
  press(K.KEY_W)
  check_eq(#ran, 0, "accepted by the responder")
  check_eq(table.concat(seen, ","), "press " .. K.KEY_W)
  Velko.KeyReleased(VeKeyEvent(K.KEY_W, 0, 0))
  Velko.MouseMoved(VeMouseMoveEvent(3, 4))
  check_eq(table.concat(seen, ","), "press " .. K.KEY_W .. ",release,below,move,below",
           "releases and moves go down the chain")
  check_eq(#ran, 0)
  I._gInputResponderChain = nil

  -- Blocked: only the exact unblock identifier passes, and its callback runs.
  I.inputBlocked = true
  I.unblockKey = K.KEY_SPACE
  I.unblockCallback = action("unblocked")
  press(K.KEY_W)
  press(K.KEY_SPACE, K.MODIFIER_SHIFT)
  Velko.KeyReleased(VeKeyEvent(K.KEY_W, 0, 0))
  check_eq(#ran, 0, "everything else is swallowed")
  press(K.KEY_SPACE)
  check_eq(table.concat(ran, ","), "unblocked")
  check_eq(I.inputBlocked, false)
  ran = {}

  -- A pending press-any-key callback swallows mouse keys, then takes one key.
  I.pressAnyKeyCallback = action("any")
  press(K.KEY_MOUSE_LEFT)
  press(K.KEY_MOUSE_WHEEL_UP)
  check_eq(#ran, 0)
  press(K.KEY_W)
  check_eq(table.concat(ran, ","), "any", "consumed: the binding does not run")
  press(K.KEY_W)
  check_eq(table.concat(ran, ","), "any,wire")
  I._gKeyMappingTable = {}
end)
