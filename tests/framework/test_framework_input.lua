-- The framework's input: the responder chain's focus, input blocking, press
-- any key, the key bindings with the default keys, screenshots and the
-- free-flight and arc-ball cameras. Events are made in Lua; responders are
-- Lua tables that record their calls; the managers the key actions call are
-- recording doubles, the camera manager and the controllers are the real
-- ones.

local I = Velko.Internal
local K = VeKeyEvent
dofile(SCRIPT_DIR .. "/framework_test_support.lua")

local blocked = false
local overrides = { count = 1, active = "" }
Velko.EM = {
  ReloadEffects = record("ReloadEffects"),
  GetNumOverrideTechniques = function() return overrides.count end,
  GetActiveOverrideTechniqueName = function() return overrides.active end,
  SetOverrideTechnique = function(self, name) overrides.active = name record("SetOverrideTechnique")(self, name) end,
}
Velko.OM = { ReloadObjects = record("ReloadObjects") }
Velko.LM = { ReloadLightSets = record("ReloadLightSets") }
Velko.RM = { AreDrawsBlocked = function() return blocked end,
             SetDrawBlocking = function(self, b) blocked = b record("SetDrawBlocking")(self, b) end }
Velko.WM = { GetWindowWidth = function() return 320 end, GetWindowHeight = function() return 200 end,
             ShowMouse = record("ShowMouse") }
local demoTime, paused = 0, false
Velko.demoTimer = {
  GetTime = function() return demoTime end,
  SetTime = function(self, t) demoTime = t note(string.format("SetTime %.4f", t)) end,
  IsPaused = function() return paused end,
  Pause = function(self, p) paused = p record("Pause")(self, p) end,
}
local engineTime = 0
Velko.engineTimer = { GetTime = function() return engineTime end }
local realSaveScreenShot = Velko.SaveScreenShot
-- The framework functions the key actions call, looked up at each press.
local realFunctions = {}
for _, name in ipairs({ "SaveScreenShot", "ReloadDrawScripts", "ToggleManualCamera", "ToggleArcBallCamera",
                        "ToggleLightVisualization", "ReloadFlypaths", "ToggleDebugStats",
                        "ToggleTextureVisualization", "ToggleArtistUI", "RunBenchmark", "AbortBenchmark" }) do
  realFunctions[name] = Velko[name]
  Velko[name] = record(name)
end
local realPauseResume = I.PauseResumeSoundTrack
I.PauseResumeSoundTrack = function(p) record("PauseResumeSoundTrack")(nil, p) end

local function press(key, modifiers)
  local event = VeKeyEvent(key, 0, modifiers or 0)
  Velko.KeyPressed(event)
  return event
end

-- A responder that records its calls under its name, accepting the keys given.
local function responder(name, log, accepts)
  accepts = accepts or {}
  local r = {}
  function r:Focused() log[#log + 1] = name .. ".Focused" end
  function r:FocusLost() log[#log + 1] = name .. ".FocusLost" end
  function r:KeyPressed(e) log[#log + 1] = name .. ".KeyPressed" if accepts[e:GetKey()] then e:Accept() end end
  function r:KeyReleased(e) log[#log + 1] = name .. ".KeyReleased" end
  function r:MouseMoved(e) log[#log + 1] = name .. ".MouseMoved" end
  return r
end

test("focus: the responder chain", function()
  local log = {}
  local a, b = responder("A", log), responder("B", log)
  local names = { [a] = "A", [b] = "B" }
  local function chain()
    local out, node = {}, I._gInputResponderChain
    while node do out[#out + 1] = names[node.obj] node = node.next end
    return table.concat(out, ",")
  end
  local steps = {
    { Velko.SetFocus, a, "A.Focused", "A" },
    { Velko.SetFocus, b, "A.FocusLost,B.Focused", "B,A" },
    { Velko.RemoveFocus, a, "", "B", "below the head: nothing called" },
    { Velko.SetFocus, a, "B.FocusLost,A.Focused", "A,B" },
    { Velko.RemoveFocus, a, "A.FocusLost,B.Focused", "B" },
    { Velko.RemoveFocus, a, "", "B", "not in the chain" },
    { Velko.RemoveFocus, b, "B.FocusLost", "" },
    { Velko.SetFocus, a, "A.Focused", "A" },
    { Velko.SetFocus, a, "A.FocusLost,A.Focused", "A", "focused twice: one node" },
  }
  for i, s in ipairs(steps) do
    for k in pairs(log) do log[k] = nil end
    s[1](s[2])
    check_eq(table.concat(log, ","), s[3], "step " .. i .. " calls " .. (s[5] or ""))
    check_eq(chain(), s[4], "step " .. i .. " chain")
  end
  check_eq(Velko.GetFocusObject(), a)
  Velko.RemoveFocus(a)
  check_eq(Velko.GetFocusObject(), nil)
end)

test("blocking and press any key", function()
  I._gKeyMappingTable = {}
  local log = {}
  local ran = {}
  Velko.BindKey(K.KEY_SPACE, function() ran[#ran + 1] = "binding" end, "space", true)
  Velko.SetFocus(responder("R", log))
  Velko.BlockInput(K.KEY_SPACE, function() ran[#ran + 1] = "callback" end)
  press(K.KEY_SPACE, K.MODIFIER_SHIFT)
  press(K.KEY_W)
  Velko.KeyReleased(VeKeyEvent(K.KEY_W, 0, 0))
  Velko.MouseMoved(VeMouseMoveEvent(1, 2))
  check_eq(table.concat(ran, ",") .. "|" .. table.concat(log, ","), "|R.Focused", "SHIFT+SPACE does not unblock")
  press(K.KEY_SPACE)
  check_eq(table.concat(ran, ","), "callback,binding", "SPACE unblocks and goes on")
  check_eq(log[#log], "R.KeyPressed", "to the responders too")
  check_eq(I.inputBlocked, false)
  -- UnblockInput ends a block without its callback.
  ran = {}
  Velko.BlockInput(K.KEY_ENTER, function() ran[#ran + 1] = "callback" end)
  Velko.UnblockInput()
  check_eq(I.inputBlocked, false)
  check_eq(#ran, 0)
  press(K.KEY_SPACE)
  check_eq(table.concat(ran, ","), "binding", "input flows again")
  -- Press any key: mouse keys are swallowed, the next key runs the callback only.
  ran = {}
  for k in pairs(log) do log[k] = nil end
  Velko.PressAnyKey(function() ran[#ran + 1] = "any" end)
  press(K.KEY_MOUSE_LEFT)
  check_eq(#ran + #log, 0, "a click is swallowed")
  press(K.KEY_SPACE)
  check_eq(table.concat(ran, ",") .. "|" .. #log, "any|0", "the callback and nothing else")
  press(K.KEY_SPACE)
  check_eq(table.concat(ran, ","), "any,binding")
  Velko.RemoveFocus(Velko.GetFocusObject())
  I._gKeyMappingTable = {}
end)

test("BindKey: actions, failures that keep the earlier binding, removal", function()
  I._gKeyMappingTable = {}
  I.bDebugMode = true
  DoneByString = nil
  Velko.BindKey(K.KEY_Q, "DoneByString = (DoneByString or 0) + 1", "string action")
  press(K.KEY_Q)
  check_eq(DoneByString, 1)
  check_eq(I._gKeyMappingTable[K.KEY_Q].debugOnly, true)
  local failures = {
    { { K.KEY_Q, "x = = 1", "broken" }, "Keybinding" },
    { { K.KEY_Q, 42, "a number" }, "Invalid parameter list to BindKey()" },
    { { "Q", function() end, "key" }, "Invalid parameter list to BindKey()" },
    { { K.KEY_Q, function() end, 7 }, "Invalid parameter list to BindKey()" },
  }
  for _, f in ipairs(failures) do
    check_error(f[2], Velko.BindKey, unpack(f[1]))
    press(K.KEY_Q)
  end
  check_eq(DoneByString, 1 + #failures, "the earlier binding still works")
  check_eq(I._gKeyMappingTable[K.KEY_Q].description, "string action")
  Velko.BindKey(K.KEY_Q, nil, "gone")
  press(K.KEY_Q)
  check_eq(DoneByString, 1 + #failures, "a removed binding reaches nothing")
  check_eq(I._gKeyMappingTable[K.KEY_Q], nil)
  DoneByString = nil
  I.bDebugMode = false
end)

-- The default keys and what each does through the doubles.
local keyRows = {
  { K.KEY_PRINTSCREEN, 0, "SaveScreenShot" },
  { K.KEY_F2, K.MODIFIER_ALT, "ReloadEffects true" },
  { K.KEY_F2, 0, "ReloadEffects false" },
  { K.KEY_F3, 0, "ReloadObjects false" },
  { K.KEY_F3, K.MODIFIER_ALT, "ReloadObjects true" },
  { K.KEY_F4, 0, "ReloadDrawScripts" },
  { K.KEY_F, 0, "ToggleManualCamera" },
  { K.KEY_F, K.MODIFIER_CTRL, "ToggleManualCamera" },
  { K.KEY_G, 0, "ToggleArcBallCamera" },
  { K.KEY_G, K.MODIFIER_CTRL, "ToggleArcBallCamera" },
  { K.KEY_P, 0, "PauseResumeSoundTrack true; Pause true" },
  { K.KEY_PAUSE, 0, "Pause false" },
  { K.KEY_P, K.MODIFIER_ALT, "toggleProfiling" },
  { K.KEY_PAGE_UP, 0, "SetTime 5.0000" },
  { K.KEY_PAGE_DOWN, 0, "SetTime 15.0000" },
  { K.KEY_PAGE_UP, K.MODIFIER_SHIFT, "SetTime 0.0000" },
  { K.KEY_PAGE_DOWN, K.MODIFIER_SHIFT, "SetTime 20.0000" },
  { K.KEY_HOME, 0, "SetTime 9.9900" },
  { K.KEY_END, 0, "SetTime 10.0100" },
  { K.KEY_HOME, K.MODIFIER_SHIFT, "SetTime 9.9800" },
  { K.KEY_END, K.MODIFIER_SHIFT, "SetTime 10.0200" },
  { K.KEY_HOME, K.MODIFIER_ALT, "SetTime 9.9500" },
  { K.KEY_END, K.MODIFIER_ALT, "SetTime 10.0500" },
  { K.KEY_HOME, K.MODIFIER_CTRL, "SetTime 9.9667" },
  { K.KEY_END, K.MODIFIER_CTRL, "SetTime 10.0333" },
  { K.KEY_S, 0, "ToggleDebugStats" },
  { K.KEY_T, 0, "ToggleTextureVisualization" },
  { K.KEY_A, K.MODIFIER_CTRL, "ToggleArtistUI" },
  { K.KEY_T, K.MODIFIER_CTRL, "ToggleTextureVisualization" },
  { K.KEY_L, K.MODIFIER_CTRL, "ToggleLightVisualization" },
  { K.KEY_O, K.MODIFIER_CTRL, "trackDraws" },
  { K.KEY_F5, 0, "ReloadLightSets" },
  { K.KEY_F6, 0, "ReloadFlypaths" },
  { K.KEY_D, K.MODIFIER_CTRL + K.MODIFIER_SHIFT, "SetDrawBlocking true" },
  { K.KEY_B, K.MODIFIER_ALT, "RunBenchmark" },
  { K.KEY_B, 0, "VisualizeBoundingVolumes" },
  { K.KEY_W, 0, "SetOverrideTechnique Wireframe" },
}

-- What a press did: the doubles' calls and the flags it set.
local function effect()
  local out = recorded()
  local flags = {}
  if I.toggleProfiling then flags[#flags + 1] = "toggleProfiling" I.toggleProfiling = nil end
  if I.trackDraws then flags[#flags + 1] = "trackDraws" I.trackDraws = nil end
  if I.VisualizeBoundingVolumes then flags[#flags + 1] = "VisualizeBoundingVolumes" end
  I.VisualizeBoundingVolumes = false
  if #flags > 0 then out = (out ~= "" and out .. "; " or "") .. table.concat(flags, "; ") end
  return out
end

test("the default keys in debug and release mode", function()
  I._gKeyMappingTable = {}
  I.InstallDefaultKeyBindings()
  local count = 0
  for _ in pairs(I._gKeyMappingTable) do count = count + 1 end
  check_eq(count, #keyRows, "every row installed")
  I.VisualizeBoundingVolumes = false
  recorded()
  -- Release: only W acts.
  I.bDebugMode = false
  for _, row in ipairs(keyRows) do
    demoTime, paused, blocked, overrides.active = 10, false, false, ""
    press(row[1], row[2])
    check_eq(effect(), row[3] == "SetOverrideTechnique Wireframe" and row[3] or "", "release " .. row[3])
  end
  -- Debug: every key does its action.
  I.bDebugMode = true
  for _, row in ipairs(keyRows) do
    demoTime, paused, blocked, overrides.active = 10, row[3] == "Pause false", false, ""
    press(row[1], row[2])
    check_eq(effect(), row[3], "debug " .. row[3])
  end
  check_eq(I._gKeyMappingTable[K.KEY_W].debugOnly, false)
  check_eq(I._gKeyMappingTable[K.KEY_PRINTSCREEN].description, "Take screen shot")

  -- The time keys from 0.005 s: HOME clamps at 0.
  demoTime = 0.005
  press(K.KEY_HOME)
  check_eq(demoTime, 0)
  press(K.KEY_END, K.MODIFIER_CTRL)
  check_near(demoTime, 1 / 30, 1e-12)
  recorded()
  -- A responder that accepts F2 keeps the reload from running.
  local log = {}
  local taker = responder("T", log, { [K.KEY_F2] = true })
  Velko.SetFocus(taker)
  press(K.KEY_F2)
  check_eq(recorded(), "", "taken by the responder")
  Velko.RemoveFocus(taker)
  press(K.KEY_F2)
  check_eq(recorded(), "ReloadEffects false")

  -- W: nothing without override techniques; off when Wireframe is active.
  overrides.count = 0
  press(K.KEY_W)
  check_eq(recorded(), "")
  overrides.count, overrides.active = 2, "Wireframe"
  press(K.KEY_W)
  check_eq(recorded(), "SetOverrideTechnique ")
  overrides.active = "Other"
  press(K.KEY_W)
  check_eq(recorded(), "SetOverrideTechnique Wireframe")
  -- CTRL+SHIFT+D flips draw blocking, printing only when it blocks.
  blocked = false
  local lines = printed(press, K.KEY_D, K.MODIFIER_CTRL + K.MODIFIER_SHIFT)
  check_eq(table.concat(lines, "|") .. " " .. tostring(blocked), "DRAW CALLS BLOCKED!!! true")
  lines = printed(press, K.KEY_D, K.MODIFIER_CTRL + K.MODIFIER_SHIFT)
  check_eq(#lines .. " " .. tostring(blocked), "0 false")
  -- B says what it does and flips the flag.
  I.VisualizeBoundingVolumes = false
  check_eq(table.concat(printed(press, K.KEY_B), "|"), "Started drawing bounding volumes")
  check_eq(I.VisualizeBoundingVolumes, true)
  check_eq(table.concat(printed(press, K.KEY_B), "|"), "Stopped drawing bounding volumes")
  check_eq(I.VisualizeBoundingVolumes, false)
  recorded()
  I.bDebugMode = false
  I._gKeyMappingTable = {}
end)

test("screenshots: the next free number, names never tried twice", function()
  local opened = {}
  local present = { ["VelkoScreenshot0000.png"] = true, ["VelkoScreenshot0001.png"] = true,
                    ["VelkoScreenshot0002.png"] = true }
  local realOpen, realSave = io.open, Velko.SaveBackBufferToFile
  io.open = function(name, mode)
    opened[#opened + 1] = name .. " " .. mode
    if present[name] then return { close = function() end } end
    return nil
  end
  local saved, result = {}, true
  Velko.SaveBackBufferToFile = function(name) saved[#saved + 1] = name return result end
  I._gScreenShotCounter = 0
  local ok, err = pcall(function()
    check_eq(table.concat(printed(realSaveScreenShot), "|"), "Screenshot saved to file VelkoScreenshot0003.png")
    check_eq(table.concat(opened, ","), "VelkoScreenshot0000.png r,VelkoScreenshot0001.png r," ..
                                        "VelkoScreenshot0002.png r,VelkoScreenshot0003.png r")
    opened = {}
    result = false
    check_eq(table.concat(printed(realSaveScreenShot), "|"), "Screenshot saving failed")
    check_eq(table.concat(opened, ","), "VelkoScreenshot0004.png r", "0000 to 0003 not tried again")
    check_eq(table.concat(saved, ","), "VelkoScreenshot0003.png,VelkoScreenshot0004.png")
    check_eq(I._gScreenShotCounter, 5)
  end)
  io.open, Velko.SaveBackBufferToFile = realOpen, realSave
  if not ok then error(err, 0) end
end)

test("free flight and arc-ball", function()
  for name, fn in pairs(realFunctions) do Velko[name] = fn end
  local cm = Velko.CM
  cm:Initialize()
  I.bDebugMode = true
  local scene = cm:CreateCamera("Scene")
  scene:SetFrustum(45, 2, 0.5, 500)
  scene:SetPosition(VePoint3(3, 4, 0))
  scene:SetLookAt(VePoint3(3, 4, -10), VeVector3(0, 1, 0))
  Velko.SetSceneCamera(scene)
  Velko.Config.manualCameraRotationSpeed = 7
  -- Free flight copies the scene camera's view with a field of view of 60.
  check_eq(table.concat(printed(Velko.EnableManualCamera), "|"), "Enabling Manual Camera")
  local manual = Velko.GetManualCamera()
  check(Velko.IsManualCameraEnabled(), "on")
  check_eq(cm:GetActiveCamera(), manual)
  check_eq(Velko.GetFocusObject(), I.ManualCameraController)
  check_eq(tolua.type(I.ManualCameraController), "VeManualCameraController")
  check_near(manual:GetFOV(), 60) check_near(manual:GetAspectRatio(), 2)
  check_near(manual:GetNearPlaneDistance(), 0.5) check_near(manual:GetFarPlaneDistance(), 500)
  check_near(manual:GetPosition().y, 4) check_near(manual:GetDirection().z, -1)
  check_eq(table.concat(printed(Velko.EnableManualCamera), "|"), "Enabling Manual Camera", "printed when on")
  check_eq(Velko.GetManualCamera(), manual)
  -- Arc-ball through its toggle: free flight goes first.
  recorded()
  local lines = printed(Velko.ToggleArcBallCamera)
  check_eq(table.concat(lines, "|"), "Manual Camera Disabled|Enabling ArcBall Camera")
  check_eq(Velko.IsManualCameraEnabled(), false)
  local arc = Velko.GetArcBallCamera()
  check_eq(cm:GetActiveCamera(), arc)
  check_eq(tolua.type(Velko.GetArcBallCameraController()), "VeAnimArcBallCameraController")
  check_eq(Velko.GetFocusObject(), Velko.GetArcBallCameraController())
  check_eq(recorded(), "ShowMouse false")
  -- The arc-ball's view, moved, goes to the scene camera when free flight
  -- takes over.
  arc:SetPosition(VePoint3(0, 0, 9))
  arc:SetLookAt(VePoint3(0, 0, 0), VeVector3(0, 1, 0))
  lines = printed(Velko.ToggleManualCamera)
  check_eq(table.concat(lines, "|"), "ArcBall Camera Disabled|Enabling Manual Camera")
  check_eq(recorded(), "ShowMouse true")
  check_near(scene:GetPosition().z, 9) check_near(scene:GetDirection().z, -1)
  check_near(scene:GetFOV(), 60, 1e-4, "the arc-ball's lens")
  check_eq(cm:GetActiveCamera(), Velko.GetManualCamera())
  printed(Velko.ToggleManualCamera)
  check_eq(cm:GetActiveCamera(), scene, "back to the scene camera")
  check_eq(Velko.GetFocusObject(), nil)

  -- With an override pushed, free flight waits for the pop.
  local over = VeCamera()
  Velko.PushOverrideCamera(over)
  printed(Velko.EnableManualCamera)
  check_eq(cm:GetActiveCamera(), over)
  Velko.PopOverrideCamera()
  check_eq(cm:GetActiveCamera(), Velko.GetManualCamera())
  printed(Velko.DisableManualCamera)

  -- Controllers update on the engine time while the demo timer is paused.
  local realManual = VeManualCameraController
  local updates = {}
  VeManualCameraController = function()
    local double = setmetatable({}, { __index = function(_, key)
      return function(self, ...) if key == "Update" then updates[#updates + 1] = (...) end end
    end })
    return double
  end
  printed(Velko.EnableManualCamera)
  VeManualCameraController = realManual
  paused, demoTime, engineTime = true, 3, 42
  Velko.UpdateCameras()
  check_eq(table.concat(updates, ","), "42")
  printed(Velko.DisableManualCamera)

  -- Arc-ball's radius: the scene camera's distance from the origin, else 1.
  local realArc = VeAnimArcBallCameraController
  local radius
  VeAnimArcBallCameraController = function()
    local c = realArc()
    return setmetatable({ SetRadius = function(self, r) radius = r end }, { __index = function(_, key)
      return function(self, ...) return c[key](c, ...) end
    end })
  end
  scene:SetPosition(VePoint3(3, 4, 0))
  printed(Velko.EnableArcBallCamera)
  check_near(radius, 5)
  printed(Velko.DisableArcBallCamera)
  I.SceneCamera = nil
  printed(Velko.EnableArcBallCamera)
  check_near(radius, 1)
  printed(Velko.DisableArcBallCamera)
  VeAnimArcBallCameraController = realArc
  recorded()
  I.bDebugMode = false
end)

test("texture visualisation: T with and without a visualizer", function()
  Velko.ToggleTextureVisualization = realFunctions.ToggleTextureVisualization
  I._gKeyMappingTable = {}
  I.InstallDefaultKeyBindings()
  I.bDebugMode = true
  -- Without a visualizer T does nothing.
  I.textureVisualizer = nil
  check_eq(#printed(press, K.KEY_T), 0)
  check_eq(Velko.IsTextureVisualizationEnabled(), false)
  -- With one (a responder that takes S but not T): T twice turns the mode
  -- on and off; while on it heads the chain and S never reaches the bindings.
  local log = {}
  local v = responder("V", log, { [K.KEY_S] = true })
  local synced = 0
  function v:SyncWithGRM() synced = synced + 1 end
  I.textureVisualizer = v
  local lines = printed(press, K.KEY_T)
  check_eq(table.concat(lines, "|"), "Texture Visualization Enabled")
  check_eq(synced, 1)
  check_eq(Velko.IsTextureVisualizationEnabled(), true)
  local sBinding = I._gKeyMappingTable[K.KEY_S]
  local sPressed = false
  if sBinding then
    local action = sBinding.action
    sBinding.action = function() sPressed = true end
    press(K.KEY_S)
    sBinding.action = action
  else
    check(press(K.KEY_S):IsAccepted(), "S taken by the visualizer")
  end
  check_eq(sPressed, false, "S does not reach the bindings")
  -- Turning it on again re-synchronises without a message.
  check_eq(#printed(Velko.EnableTextureVisualization), 0)
  check_eq(synced, 2)
  lines = printed(press, K.KEY_T, K.MODIFIER_CTRL)
  check_eq(table.concat(lines, "|"), "Texture Visualization Disabled")
  check_eq(Velko.IsTextureVisualizationEnabled(), false)
  check_eq(#printed(Velko.DisableTextureVisualization), 0, "off already: nothing")
  -- The visualizer is out of the chain: S goes past it.
  log = {}
  press(K.KEY_S)
  I.textureVisualizer = nil
  Velko.ToggleTextureVisualization = record("ToggleTextureVisualization")
  I.bDebugMode = false
  recorded()
end)

I.PauseResumeSoundTrack = realPauseResume
