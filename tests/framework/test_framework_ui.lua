-- The framework's movie screens: the artist user interface (widgets, the
-- movie's commands, visibility, its frame steps and the reload of the draw
-- scripts) and the loading screen, with a recording double of the movie
-- class and of the managers.

dofile(SCRIPT_DIR .. "/framework_test_support.lua")

local I = Velko.Internal
local K = VeKeyEvent
local dir = test_tmpdir()


-- The movie double: every call recorded as "<method> <arguments>"; the file
-- "missing" does not load.
local movies = setmetatable({}, { __mode = "v" })
local function MovieDouble(fileName, width, height)
  local movie = { fileName = fileName, width = width or 640, height = height or 360 }
  for _, method in ipairs({ "SetDimensions", "SetBackgroundAlpha", "IgnoreKeyEvents", "Update", "Draw",
                            "Focused", "FocusLost", "KeyPressed", "KeyReleased", "MouseMoved" }) do
    movie[method] = record(method)
  end
  function movie:CallFunction(name, ...) record("CallFunction " .. name)(self, ...) end
  function movie:SetFSCommandCallback(fn)
    self.callback = fn
    note("SetFSCommandCallback " .. (fn == Velko.Internal.ArtistUICallback and "ArtistUICallback" or tostring(fn)))
  end
  function movie:GetNativeWidth() return self.width end
  function movie:GetNativeHeight() return self.height end
  return movie
end
local nativeSize = { 640, 360 }
VeFlashMovie = {
  CreateFromFile = function(self, fileName)
    if fileName == "missing" then return nil end
    local movie = MovieDouble(fileName, nativeSize[1], nativeSize[2])
    movies[#movies + 1] = movie
    return movie
  end,
}
-- Lua owns real movies; the double is a table.
local realTakeOwnership = tolua.takeownership
tolua.takeownership = function(object)
  if type(object) ~= "table" then return realTakeOwnership(object) end
end

Velko.WM = { GetWindowWidth = function() return 800 end, GetWindowHeight = function() return 450 end,
             PresentWindow = record("PresentWindow") }
local engineTime, demoTime = 7, 3
Velko.engineTimer = { GetTime = function() return engineTime end }
Velko.demoTimer = { GetTime = function() return demoTime end, SetTime = record("SetTime") }

-- A fresh interface with the movie double; the movie.
local function NewUI()
  I.UIMovie = nil
  I.UIWidgets = {}
  I.ArtistUIVisible = false
  I._gInputResponderChain = nil
  Velko.CreateArtistUI("ArtistUI.vmov")
  recorded()
  return I.UIMovie
end

test("CreateArtistUI: the movie over the window, its callback, the default container, hidden", function()
  I.UIWidgets = { Old = {} }
  Velko.CreateArtistUI("ArtistUI.vmov")
  check_eq(recorded(), "SetDimensions 0 0 800 450; SetFSCommandCallback ArtistUICallback; " ..
                       "SetBackgroundAlpha 0; IgnoreKeyEvents true; CallFunction MakeContainer DefaultContainer")
  check_eq(I.UIMovie, movies[#movies])
  check_eq(I.UIWidgets.Old, nil, "earlier widgets are forgotten")
  check(I.UIWidgets.DefaultContainer ~= nil, "the default container")
  check_eq(Velko.IsArtistUIVisible(), false)
  check_eq(I._gInputResponderChain, nil)
  -- A movie that does not load: the message, and every creation does nothing.
  local lines = printed(Velko.CreateArtistUI, "missing")
  check_eq(table.concat(lines, "|"), "Unable to load flash movie for artist edit UI from file: missing")
  check_eq(I.UIMovie, nil, "the earlier movie is forgotten too")
  check_eq(next(I.UIWidgets), nil)
end)

test("creation without a movie does nothing, even with missing fields", function()
  for _, fileName in ipairs({ nil, "missing" }) do
    I.UIMovie, I.UIWidgets = nil, {}
    if fileName then printed(Velko.CreateArtistUI, fileName) end
    recorded()
    Velko.CreateUIContainer({})
    Velko.CreateUISlider({})
    Velko.CreateUILabel({ Name = "l" })
    Velko.CreateUIButton({})
    Velko.SetSliderValue({})
    check_eq(recorded(), "")
    check_eq(next(I.UIWidgets), nil)
  end
end)

test("widgets: the movie's functions, the defaults and the errors", function()
  local movie = NewUI()
  local args = { Name = "s1", Top = 30, Left = 40 }
  Velko.CreateUISlider(args)
  check_eq(args.ContainerName, "DefaultContainer", "the default is written into the caller's table")
  Velko.CreateUIContainer({ Name = "Box" })
  Velko.CreateUISlider({ Name = "s2", ContainerName = "Box", Top = 1, Left = 2, MinValue = -1, MaxValue = 1,
                         Text = "Gain", TextColor = "0xFF0000" })
  Velko.CreateUILabel({ Name = "l1", Top = 5, Left = 6 })
  Velko.CreateUIButton({ Name = "b1", Top = 7, Left = 8, Text = "Reset", TextColor = "0x00FF00" })
  check_eq(recorded(), "CallFunction MakeSlider DefaultContainer s1 s1 0 100 40 30 0x00000000; " ..
                       "CallFunction MakeContainer Box; " ..
                       "CallFunction MakeSlider Box s2 Gain -1 1 2 1 0xFF0000; " ..
                       "CallFunction MakeTitle DefaultContainer l1 l1 6 5 0x00000000; " ..
                       "CallFunction MakeButton DefaultContainer b1 Reset 8 7 0x00FF00")
  local errors = {
    { Velko.CreateUIContainer, {}, "Required argument 'Name' is missing" },
    { Velko.CreateUIContainer, { Name = "Box" }, "Attempted to create a second container named: Box" },
    { Velko.CreateUISlider, { Top = 1, Left = 1 }, "Required argument 'Name' is missing" },
    { Velko.CreateUISlider, { Name = "x", ContainerName = "None", Top = 1, Left = 1 }, "Container: None does not exist." },
    { Velko.CreateUISlider, { Name = "s1", Top = 1, Left = 1 },
      "Slider named: s1 already exists in container: DefaultContainer" },
    { Velko.CreateUISlider, { Name = "l1", Top = 1, Left = 1 },
      "Slider named: l1 already exists in container: DefaultContainer" },
    { Velko.CreateUISlider, { Name = "x", Left = 1 }, "Required argument 'Top' is missing" },
    { Velko.CreateUISlider, { Name = "x", Top = 1 }, "Required argument 'Left' is missing" },
    { Velko.CreateUILabel, { Name = "b1", Top = 1, Left = 1 }, "Label named: b1 already exists." },
    { Velko.CreateUILabel, { Name = "x", ContainerName = "None", Top = 1, Left = 1 }, "Container: None does not exist." },
    { Velko.CreateUILabel, { Name = "x", Top = 1 }, "Required argument 'Left' is missing" },
    { Velko.CreateUIButton, { Name = "s2", ContainerName = "Box", Top = 1, Left = 1 }, "Button named: s2 already exists." },
    { Velko.CreateUIButton, { Top = 1, Left = 1 }, "Required argument 'Name' is missing" },
    { Velko.SetSliderValue, { SliderName = "s1" }, "Required argument 'Value' is missing" },
  }
  for _, e in ipairs(errors) do
    check_error(e[3], e[1], e[2])
  end
  check_eq(recorded(), "", "a refused widget reaches no movie function")
  check_eq(movie, I.UIMovie)
end)

test("sliders: dragging, setting, releasing, and a slider without a range", function()
  local movie = NewUI()
  local got = {}
  local function keep(name) return function(v) got[#got + 1] = name .. " " .. tostring(v) end end
  Velko.CreateUISlider({ Name = "s1", Top = 0, Left = 0, MinValue = 10, MaxValue = 20,
                         DragCallback = keep("drag"), ReleaseCallback = keep("release") })
  Velko.CreateUISlider({ Name = "full", Top = 0, Left = 0, DragCallback = keep("full") })
  Velko.CreateUISlider({ Name = "flat", Top = 0, Left = 0, MinValue = 5, MaxValue = 5, DragCallback = keep("flat") })
  Velko.CreateUISlider({ Name = "mute", Top = 0, Left = 0 })
  recorded()
  local cb = movie.callback
  local commands = {
    { "sliderDrag:DefaultContainer.s1", "25", "drag 12.5" },
    { "sliderDrag:DefaultContainer.s1", "0", "drag 10" },
    { "sliderDrag:DefaultContainer.s1", "100", "drag 20" },
    { "sliderDrag:DefaultContainer.full", "50", "full 50" },
    { "sliderRelease:DefaultContainer.s1", "62.5", "release 62.5", "the release hears the raw text" },
    { "sliderDrag:DefaultContainer.mute", "50", "", "a slider without callbacks" },
    { "sliderRelease:DefaultContainer.full", "50", "" },
    { "sliderDrag:DefaultContainer.nobody", "50", "", "a widget that does not exist" },
  }
  for _, c in ipairs(commands) do
    got = {}
    cb(c[1], c[2])
    check_eq(table.concat(got, ","), c[3], c[4] or c[1])
  end
  check_eq(type(MakeSliderDragCallback), "function")
  -- SetSliderValue sends the clamped position and calls no drag callback.
  got = {}
  local values = {
    { { Value = 30, SliderName = "s1" }, "CallFunction DefaultContainer.s1.setSlider 100" },
    { { Value = 12.5, SliderName = "s1" }, "CallFunction DefaultContainer.s1.setSlider 25" },
    { { Value = -3, SliderName = "s1", ContainerName = "DefaultContainer" }, "CallFunction DefaultContainer.s1.setSlider 0" },
    { { Value = 5, SliderName = "flat" }, "CallFunction DefaultContainer.flat.setSlider 0" },
    { { Value = 9, SliderName = "flat" }, "CallFunction DefaultContainer.flat.setSlider 0" },
    { { Value = 1 }, "" },
    { { Value = 1, SliderName = "nobody" }, "" },
    { { Value = 1, SliderName = "s1", ContainerName = "None" }, "" },
  }
  for _, v in ipairs(values) do
    Velko.SetSliderValue(v[1])
    check_eq(recorded(), v[2], tostring(v[1].Value) .. " " .. tostring(v[1].SliderName))
  end
  check_eq(#got, 0)
end)

test("commands: the split, buttons, and containers that do not exist", function()
  local movie = NewUI()
  local got = {}
  Velko.CreateUIContainer({ Name = "Light.Rig" })
  Velko.CreateUIButton({ Name = "b1", Top = 0, Left = 0,
                         PressCallback = function(a) got[#got + 1] = "press [" .. a .. "]" end,
                         ReleaseCallback = function(a) got[#got + 1] = "release" end })
  Velko.CreateUIButton({ Name = "b2", ContainerName = "Light.Rig", Top = 0, Left = 0,
                         PressCallback = function(a) got[#got + 1] = "rig press" end })
  Velko.CreateUIButton({ Name = "quiet", Top = 0, Left = 0 })
  Velko.CreateUILabel({ Name = "l1", Top = 0, Left = 0 })
  local cb = movie.callback
  cb("buttonPress:DefaultContainer.b1", "")
  cb("buttonRelease:DefaultContainer.b1", "")
  cb("buttonPress:Light.Rig.b2", "")
  cb("buttonRelease:Light.Rig.b2", "")
  cb("buttonPress:DefaultContainer.quiet", "")
  cb("buttonPress:DefaultContainer.l1", "")
  cb("sliderDrag:DefaultContainer.b1", "50")
  check_eq(table.concat(got, ","), "press [],release,rig press")
  check_error("Container: Nowhere does not exist.", cb, "buttonPress:Nowhere.b1", "")
  check_error("does not exist", cb, "no command at all", "")
end)

test("visibility: the responder chain, CTRL+A, and the frame's steps", function()
  local frameCalls = {}
  local saved = {}
  local function stub(tbl, name, as)
    saved[#saved + 1] = { tbl, name, tbl[name] }
    tbl[name] = function() note(as or name) end
  end
  for _, name in ipairs({ "UpdateCameras", "UpdateLights" }) do stub(Velko, name) end
  for _, name in ipairs({ "DrawLights", "DrawCompanyLogos", "UpdateFPSCounter" }) do stub(I, name) end
  local savedRM, savedOM, savedProfiler, savedDisplayer = Velko.RM, Velko.OM, Velko.ScriptProfiler, I._gLogDisplayer
  Velko.RM = { AreDrawsBlocked = function() return false end, ViewportAndScissor = record("ViewportAndScissor") }
  Velko.ScriptProfiler = { IsProfiling = function() return false end }
  I._gLogDisplayer = { Display = record("Display") }
  local savedModes = Velko.Config.demoModes
  Velko.Config.demoModes = { { command = function() note("command") end } }
  I.nCurrentDemoModeIdx = 1
  I.bDebugMode = true
  I._gKeyMappingTable = {}
  I.InstallDefaultKeyBindings()
  local ctrlA = I._gKeyMappingTable[CTRL + K.KEY_A]
  check_eq(ctrlA.description, "Toggle artist-edit UI")
  check_eq(ctrlA.debugOnly, true)
  local function frame()
    recorded()
    Velko.DrawFrame()
    return recorded():gsub("UpdateCameras; UpdateLights; command; DrawLights; DrawCompanyLogos", "command")
                     :gsub("ViewportAndScissor 0 0 800 450; ", ""):gsub("; UpdateFPSCounter", "")
  end
  local function ctrl(key) Velko.KeyPressed(VeKeyEvent(key, 0, K.MODIFIER_CTRL)) end

  -- Without a movie CTRL+A only sets the flag.
  I.UIMovie, I.UIWidgets, I.ArtistUIVisible, I._gInputResponderChain = nil, {}, false, nil
  ctrl(K.KEY_A)
  check_eq(Velko.IsArtistUIVisible(), true)
  check_eq(frame(), "command; Display", "nothing updated or drawn without a movie")
  ctrl(K.KEY_A)
  check_eq(Velko.IsArtistUIVisible(), false)

  -- With one: the head of the responder chain while it shows.
  local movie = NewUI()
  local other = MovieDouble("other")
  Velko.SetFocus(other)
  recorded()
  check_eq(frame(), "command; Display", "hidden: neither step runs")
  ctrl(K.KEY_A)
  check_eq(Velko.GetFocusObject(), movie)
  check_eq(I._gInputResponderChain.next.obj, other)
  check_eq(frame(), "Update 7; command; Display; Draw", "step 5 before the cameras, step 17 after the log")
  Velko.ToggleArtistUI()
  check_eq(Velko.IsArtistUIVisible(), false)
  check_eq(Velko.GetFocusObject(), other, "taken out of the chain")
  check_eq(I._gInputResponderChain.next, nil)
  check_eq(frame(), "command; Display")
  Velko.ShowArtistUI()
  Velko.HideArtistUI()
  check_eq(recorded(), "FocusLost; Focused; FocusLost; Focused")
  Velko.RemoveFocus(other)
  -- In release mode CTRL+A does nothing.
  I.bDebugMode = false
  ctrl(K.KEY_A)
  check_eq(Velko.IsArtistUIVisible(), false)

  for i = #saved, 1, -1 do saved[i][1][saved[i][2]] = saved[i][3] end
  Velko.RM, Velko.OM, Velko.ScriptProfiler, I._gLogDisplayer = savedRM, savedOM, savedProfiler, savedDisplayer
  Velko.Config.demoModes = savedModes
  I._gKeyMappingTable = {}
end)

test("ReloadDrawScripts with the interface visible", function()
  local path = dir .. "/ui.lua"
  local file = assert(io.open(path, "w"))
  file:write("if MakeUI then Velko.CreateArtistUI('ArtistUI.vmov') end\n")
  file:close()
  local savedModes = Velko.Config.demoModes
  local cases = {
    -- visible before, the script makes a movie, visible after, focus
    { true, true, true, "a new movie is shown" },
    { true, false, false, "no new movie: hidden" },
    { false, true, false, "hidden stays hidden" },
  }
  for _, c in ipairs(cases) do
    Velko.Config.demoModes = { { scriptFileName = path, name = "UI", commandString = "x()" } }
    local old = NewUI()
    if c[1] then Velko.ShowArtistUI() end
    MakeUI = c[2]
    printed(Velko.ReloadDrawScripts)
    check_eq(Velko.IsArtistUIVisible(), c[3], c[4])
    check(I.UIMovie ~= old, c[4] .. ": the old movie is forgotten")
    check_eq(I.UIMovie ~= nil, c[2], c[4] .. ": the movie")
    check_eq(Velko.GetFocusObject(), c[3] and I.UIMovie or nil, c[4] .. ": the focus")
    if Velko.GetFocusObject() then Velko.RemoveFocus(Velko.GetFocusObject()) end
  end
  -- The flag set without a movie: a reload that makes one shows it.
  I.UIMovie, I.ArtistUIVisible = nil, true
  MakeUI = true
  printed(Velko.ReloadDrawScripts)
  check_eq(Velko.GetFocusObject(), I.UIMovie)
  Velko.HideArtistUI()
  MakeUI = nil
  Velko.Config.demoModes = savedModes
end)

test("the loading screen: its fit, the versions, a picture per loader, and gone afterwards", function()
  local savedRM, savedQueue = Velko.RM, I.AssetLoadFunctions
  Velko.RM = { SetClearColor = function(self, c) note(string.format("SetClearColor %g %g %g %g", c.x, c.y, c.z, c.w)) end,
               BeginScene = record("BeginScene"), EndScene = record("EndScene"), Clear = record("Clear") }
  local C = Velko.Config
  C.loadingScreenUI = "LoadingScreen.vmov"
  I.engineVersion = "3.0 (Build 98)"
  local function load(count)
    I.AssetLoadFunctions = {}
    for i = 1, count do I.AssetLoadFunctions[i] = function() note("loader " .. i) end end
    recorded()
    I.LoadAssets()
    return recorded()
  end
  -- The fit: a 16:9 movie in a 4:3 screen spans the width, a 4:3 movie in a
  -- 16:9 screen the height (the window is 800 x 450).
  local fits = {
    { 640, 360, 4 / 3, "SetDimensions 0 56.25 800 337.5" },
    { 640, 480, 16 / 9, "SetDimensions 100 0 600 450" },
    { 640, 360, 16 / 9, "SetDimensions 0 0 800 450" },
  }
  for _, f in ipairs(fits) do
    nativeSize = { f[1], f[2] }
    C.display.screenAspectRatio = f[3]
    local out = load(0)
    check_eq(out:match("^[^;]*"), f[4], f[1] .. "x" .. f[2] .. " at " .. f[3])
  end
  nativeSize = { 640, 360 }
  local picture = function(p)
    return "SetClearColor 0 0 0 1; BeginScene; Clear true true true; Update 3; CallFunction SetProgress " .. p ..
           "; Draw; EndScene; PresentWindow"
  end
  -- An empty queue: one picture at 0.
  check_eq(load(0), "SetDimensions 0 0 800 450; CallFunction SetVer Demo version: ?, Engine version: 3.0 (Build 98); " ..
                    picture(0))
  C.demoVersion = "1.2"
  local out = load(3)
  check_eq(out, "SetDimensions 0 0 800 450; CallFunction SetVer Demo version: 1.2, Engine version: 3.0 (Build 98); " ..
                picture(0) .. "; loader 1; " .. picture(100 / 3) .. "; loader 2; " .. picture(200 / 3) ..
                "; loader 3; " .. picture(100))
  collect()
  for _, movie in pairs(movies) do
    check(movie.fileName ~= "LoadingScreen.vmov", "the movie is collected after loading")
  end
  -- No screen: without the setting, with a movie that does not load, and
  -- without the movie class.
  local silent = {
    { nil, VeFlashMovie }, { "missing", VeFlashMovie }, { "LoadingScreen.vmov", nil },
  }
  local class = VeFlashMovie
  for _, c in ipairs(silent) do
    C.loadingScreenUI, VeFlashMovie = c[1], c[2]
    check_eq(load(2), "loader 1; loader 2", tostring(c[1]))
  end
  VeFlashMovie = class
  -- A loader's error ends the loading there.
  C.loadingScreenUI = "LoadingScreen.vmov"
  I.AssetLoadFunctions = { function() error("broken loader") end, function() note("never") end }
  recorded()
  check_error("broken loader", I.LoadAssets)
  check(not recorded():find("never", 1, true), "later loaders do not run")
  C.loadingScreenUI, C.demoVersion, I.engineVersion = nil, nil, nil
  Velko.RM, I.AssetLoadFunctions = savedRM, savedQueue
end)
