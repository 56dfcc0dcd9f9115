-- Framework chunk 4: input, the responder chain, key bindings and screenshots.

-- Modifiers added to a key code to form a key identifier.
ALT = 536870912
CTRL = 1073741824
SHIFT = 2147483648

local I = Velko.Internal
-- Key identifier -> {description, debugOnly, action}.
I._gKeyMappingTable = {}
I._gScreenShotCounter = 0
-- Head of the responder chain: {obj, next}, the head's object has the focus.
I._gInputResponderChain = nil
I.inputBlocked = false
I.unblockKey = nil
I.unblockCallback = nil
I.pressAnyKeyCallback = nil

local mouseKeys = {
  [VeKeyEvent.KEY_MOUSE_LEFT] = true,
  [VeKeyEvent.KEY_MOUSE_RIGHT] = true,
  [VeKeyEvent.KEY_MOUSE_MIDDLE] = true,
  [VeKeyEvent.KEY_MOUSE_WHEEL_UP] = true,
  [VeKeyEvent.KEY_MOUSE_WHEEL_DOWN] = true,
}

-- Offers the event to each responder from head down until one accepts it.
function Velko.Internal.HandleInputEvent(node, event, method)
  while node do
    local obj = node.obj
    obj[method](obj, event)
    if event:IsAccepted() then
      return true
    end
    node = node.next
  end
  return false
end

function Velko.KeyPressed(event)
  local I = Velko.Internal
  local key = event:GetKey()
  local id = key
  if event:IsAltPressed() then id = id + ALT end
  if event:IsCtrlPressed() then id = id + CTRL end
  if event:IsShiftPressed() then id = id + SHIFT end

  if I.inputBlocked then
    if id ~= I.unblockKey then
      return
    end
    I.inputBlocked = false
    I.unblockKey = nil
    local callback = I.unblockCallback
    I.unblockCallback = nil
    if callback then
      callback()
    end
  end

  if I.pressAnyKeyCallback then
    if mouseKeys[key] then
      return
    end
    local callback = I.pressAnyKeyCallback
    I.pressAnyKeyCallback = nil
    callback()
    return
  end

  if Velko.Internal.HandleInputEvent(I._gInputResponderChain, event, "KeyPressed") then
    return
  end

  local binding = I._gKeyMappingTable[id]
  if not binding then
    return
  end
  if binding.debugOnly and not Velko.IsDebugMode() then
    return
  end
  binding.action()
end

-- Releases and moves go to the responder chain only, and nowhere while
-- input is blocked.
local function OfferToChain(event, method)
  local I = Velko.Internal
  if not I.inputBlocked then
    Velko.Internal.HandleInputEvent(I._gInputResponderChain, event, method)
  end
end

function Velko.KeyReleased(event)
  OfferToChain(event, "KeyReleased")
end

function Velko.MouseMoved(event)
  OfferToChain(event, "MouseMoved")
end

-- Makes the object the head of the responder chain: it loses any earlier
-- place, the old head hears FocusLost and the object Focused.
function Velko.SetFocus(object)
  local I = Velko.Internal
  Velko.RemoveFocus(object)
  local previous = I._gInputResponderChain
  I._gInputResponderChain = { obj = object, next = previous }
  if previous then
    previous.obj:FocusLost()
  end
  object:Focused()
end

-- Unlinks the object's node; only the head's removal moves the focus.
function Velko.RemoveFocus(object)
  local I = Velko.Internal
  local before, node = nil, I._gInputResponderChain
  while node and not rawequal(node.obj, object) do
    before, node = node, node.next
  end
  if not node then
    return
  end
  if before then
    before.next = node.next
    return
  end
  I._gInputResponderChain = node.next
  object:FocusLost()
  if node.next then
    node.next.obj:Focused()
  end
end

function Velko.GetFocusObject()
  local head = Velko.Internal._gInputResponderChain
  return head and head.obj
end

-- Swallows every key press but keyID, which ends the block and runs the
-- callback; key releases and mouse moves are ignored meanwhile.
function Velko.BlockInput(keyID, callback)
  local I = Velko.Internal
  I.inputBlocked = true
  I.unblockKey = keyID
  I.unblockCallback = callback
end

function Velko.UnblockInput()
  local I = Velko.Internal
  I.inputBlocked = false
  I.unblockKey = nil
end

function Velko.PressAnyKey(callback)
  Velko.Internal.pressAnyKeyCallback = callback
end

-- Binds an action (a function, or Lua source compiled as "Keybinding") to a
-- key identifier, debug-only unless enableInRelease is true; a nil action
-- removes the binding. The action is checked and compiled before it is
-- stored, so a failing call leaves the earlier binding as it was.
function Velko.BindKey(keyID, action, description, enableInRelease)
  if type(keyID) ~= "number" or type(description) ~= "string" then
    error("Invalid parameter list to BindKey()")
  end
  local bindings = Velko.Internal._gKeyMappingTable
  if action == nil then
    bindings[keyID] = nil
    return
  end
  if type(action) == "string" then
    local compiled, message = loadstring(action, "Keybinding")
    if not compiled then
      error(message, 0)
    end
    action = compiled
  elseif type(action) ~= "function" then
    error("Invalid parameter list to BindKey()")
  end
  bindings[keyID] = { description = description, debugOnly = enableInRelease ~= true, action = action }
end

-- Writes the back buffer as a PNG file with alpha; true when it was written.
function Velko.SaveBackBufferToFile(fileName)
  local image = Velko.GRM:GetBackBuffer():ReadMipLevel(0, 0)
  tolua.takeownership(image)
  local saver = VeImageSaver()
  local saved = saver:SaveImage(fileName, VE_IMAGE_PNG, image, VE_IMAGE_SAVEALPHA)
  saver = nil
  image = VeCountedPtr_VeImageData2D_:Null()
  return saved
end

-- Writes the next free "VelkoScreenshot%04d.png"; names already taken are
-- passed over once and never tried again.
function Velko.SaveScreenShot()
  local I = Velko.Internal
  local name
  repeat
    name = string.format("VelkoScreenshot%04d.png", I._gScreenShotCounter)
    I._gScreenShotCounter = I._gScreenShotCounter + 1
    local existing = io.open(name, "r")
    if existing then
      existing:close()
    end
  until not existing
  if Velko.SaveBackBufferToFile(name) then
    print("Screenshot saved to file " .. name)
  else
    print("Screenshot saving failed")
  end
end

-- The default key bindings in their order; all debug-only but W.
function Velko.Internal.InstallDefaultKeyBindings()
  local K = VeKeyEvent
  local bind = Velko.BindKey
  bind(K.KEY_PRINTSCREEN, function() Velko.SaveScreenShot() end, "Take screen shot")
  bind(ALT + K.KEY_F2, function() Velko.EM:ReloadEffects(true) end, "Re-load ALL effects")
  bind(K.KEY_F2, function() Velko.EM:ReloadEffects(false) end, "Re-load modified effects")
  bind(K.KEY_F3, function() Velko.OM:ReloadObjects(false) end, "Re-load modified objects")
  bind(ALT + K.KEY_F3, function() Velko.OM:ReloadObjects(true) end, "Re-load ALL objects")
  bind(K.KEY_F4, function() Velko.ReloadDrawScripts() end, "Re-load all draw scripts")
  local lunatic = "Start/Stop flying around manually like a lunatic"
  bind(K.KEY_F, function() Velko.ToggleManualCamera() end, lunatic)
  bind(CTRL + K.KEY_F, function() Velko.ToggleManualCamera() end, lunatic)
  bind(K.KEY_G, function() Velko.ToggleArcBallCamera() end, "Start/Stop Arc-Ballin' it")
  bind(CTRL + K.KEY_G, function() Velko.ToggleArcBallCamera() end, "Start/Stop Arc-Ballin' it")
  bind(K.KEY_P, function()
    local timer = Velko.demoTimer
    local pause = not timer:IsPaused()
    Velko.Internal.PauseResumeSoundTrack(pause)
    timer:Pause(pause)
  end, "Pause the demo")
  bind(K.KEY_PAUSE, function()
    local timer = Velko.demoTimer
    timer:Pause(not timer:IsPaused())
  end, "Pause the demo")
  bind(ALT + K.KEY_P, function() Velko.Internal.toggleProfiling = true end, "Start/Stop script profiling.")
  local timeKeys = {
    { K.KEY_PAGE_UP, -5, "Rewind 5 seconds" }, { K.KEY_PAGE_DOWN, 5, "Advance 5 seconds" },
    { SHIFT + K.KEY_PAGE_UP, -10, "Rewind 10 seconds" }, { SHIFT + K.KEY_PAGE_DOWN, 10, "Advance 10 seconds" },
    { K.KEY_HOME, -0.01, "Rewind 1/100 second" }, { K.KEY_END, 0.01, "Advance 1/100 second" },
    { SHIFT + K.KEY_HOME, -0.02, "Rewind 1/50 second" }, { SHIFT + K.KEY_END, 0.02, "Advance 1/50 second" },
    { ALT + K.KEY_HOME, -0.05, "Rewind 1/20 second" }, { ALT + K.KEY_END, 0.05, "Advance 1/20 second" },
    { CTRL + K.KEY_HOME, -1 / 30, "Rewind 1/30 second" }, { CTRL + K.KEY_END, 1 / 30, "Advance 1/30 second" },
  }
  for _, key in ipairs(timeKeys) do
    bind(key[1], Velko.Internal.DemoTimeAdvanceFunc(key[2]), key[3])
  end
  bind(K.KEY_S, function() Velko.ToggleDebugStats() end, "Toggle debug stats")
  bind(K.KEY_T, function() Velko.ToggleTextureVisualization() end, "Toggle texture visualization")
  bind(CTRL + K.KEY_A, function() Velko.ToggleArtistUI() end, "Toggle artist-edit UI")
  bind(CTRL + K.KEY_T, function() Velko.ToggleTextureVisualization() end, "Toggle texture visualization")
  bind(CTRL + K.KEY_L, function() Velko.ToggleLightVisualization() end, "Toggle light visualization")
  bind(CTRL + K.KEY_O, function() Velko.Internal.trackDraws = true end,
       "Display list of objects drawn on next frame.")
  bind(K.KEY_F5, function() Velko.LM:ReloadLightSets() end, "Reload lightsets.")
  bind(K.KEY_F6, function() Velko.ReloadFlypaths() end, "Reload flypaths.")
  bind(CTRL + SHIFT + K.KEY_D, function()
    local rm = Velko.RM
    rm:SetDrawBlocking(not rm:AreDrawsBlocked())
    if rm:AreDrawsBlocked() then
      print("DRAW CALLS BLOCKED!!!")
    end
  end, "Block draw calls.")
  bind(ALT + K.KEY_B, function()
    if Velko.IsBenchmarkRunning() then
      Velko.AbortBenchmark()
    else
      Velko.RunBenchmark()
    end
  end, "Run benchmark")
  bind(K.KEY_B, function()
    local I = Velko.Internal
    if I.VisualizeBoundingVolumes then
      print("Stopped drawing bounding volumes")
    else
      print("Started drawing bounding volumes")
    end
    I.VisualizeBoundingVolumes = not I.VisualizeBoundingVolumes
  end, "Draw bounding volumes")
  bind(K.KEY_W, function()
    local em = Velko.EM
    if em:GetNumOverrideTechniques() < 1 then
      return
    end
    if em:GetActiveOverrideTechniqueName() == "Wireframe" then
      em:SetOverrideTechnique("")
    else
      em:SetOverrideTechnique("Wireframe")
    end
  end, "Toggle Wireframe", true)
end
