-- The window package on the headless window layer: the manager and its
-- functions, the display settings, the input events and their constants, the
-- listener interface on an engine object, ownership, and the argument errors.

local manager = VeWindowManager:GetPtr()

test("GetPtr and GetRef give the one manager, which Lua never frees", function()
  check_eq(tolua.type(manager), "VeWindowManager")
  check(VeWindowManager:GetRef() == manager)
  check_eq(VeWindowManager.new, nil, "constructor")
  check_eq(VeWindowManager.delete, nil, "delete")
  check_error("error in function 'GetPtr'.", VeWindowManager.GetPtr)
  -- Owned by Lua and collected, the manager must still be alive.
  check(tolua.takeownership(VeWindowManager:GetPtr()))
  manager = nil
  collectgarbage()
  collectgarbage()
  manager = VeWindowManager:GetRef()
  check_eq(manager:GetWindowWidth(), 640, "the manager still answers")
end)

test("display settings: defaults, every variable read and written, type errors", function()
  local s = VeDisplaySettings()
  local title = string.rep("ab", 20)
  local fields = {
    -- name, default, assigned, read back
    { "windowTitle", "Velko 3", title .. "!", title .. "!" },
    { "fullScreen", false, true, true },
    { "windowWidth", 640, 800.7, 800 },
    { "windowHeight", 480, 600, 600 },
    { "multiSampleTaps", 1, 4, 4 },
    { "d3dMultiSampleQuality", 0, 2, 2 },
    { "backBufferColorBits", 8, 10.99, 10 },
    { "depthBits", 24, 16, 16 },
    { "stencilBits", 8, -1, 4294967295 },
    { "screenAspectRatio", 4 / 3, 1.25, 1.25 },
    { "numBackBuffers", 2, 3, 3 },
    { "waitForVSync", true, false, false },
    { "monitorRefreshRate", 0, 60, 60 },
    { "d3dPool", VeDisplaySettings.POOL_DEFAULT, -1.9, -1 },
    { "d3dUsePureDevice", true, false, false },
    { "d3dRefRast", false, true, true },
    { "d3dResourceShadowBuffers", true, false, false },
    { "d3d10UseDebugLayer", false, true, true },
    { "d3d10FlushOnDraw", false, true, true },
  }
  for _, f in ipairs(fields) do
    if type(f[2]) == "number" then
      check_near(s[f[1]], f[2], 1e-6, f[1] .. " default")
    else
      check_eq(s[f[1]], f[2], f[1] .. " default")
    end
  end
  for _, f in ipairs(fields) do s[f[1]] = f[3] end
  title = nil
  collectgarbage()
  for _, f in ipairs(fields) do check_eq(s[f[1]], f[4], f[1]) end

  check_eq(VeDisplaySettings.POOL_DEFAULT, 0)
  check_eq(VeDisplaySettings.POOL_MANAGED, 1)
  s.windowTitle = 12
  check_eq(s.windowTitle, "12")
  s.windowTitle = nil
  check_eq(s.windowTitle, "", "nil reads as the empty title")
  local bad = {
    { "fullScreen", "yes" }, { "waitForVSync", 1 }, { "windowWidth", "wide" },
    { "screenAspectRatio", {} }, { "windowTitle", {} }, { "d3dPool", true },
  }
  for _, b in ipairs(bad) do
    check_error("invalid type in variable assignment.", function() s[b[1]] = b[2] end)
  end
  check_eq(s.fullScreen, true, "a refused assignment stores nothing")
  check_error("invalid 'self' in accessing variable 'windowWidth'", function()
    return VeDisplaySettings.windowWidth
  end)
  check_error("error in function 'new'.", VeDisplaySettings, 1)
end)

test("the window opens with settings made in Lua", function()
  local s = VeDisplaySettings:new_local()
  s.windowWidth = 800.7
  s.windowHeight = 600
  s.windowTitle = "Lua window"
  check(WindowTestOpen(s))
  check_eq(manager:GetWindowWidth(), 800)
  check_eq(manager:GetWindowHeight(), 600)
  check(manager:GetWindowID() ~= 0, "window id")
  -- A second open keeps the window that is open.
  local id = manager:GetWindowID()
  s.windowWidth = 320
  check(WindowTestOpen(s))
  check_eq(manager:GetWindowID(), id)
  check_eq(manager:GetWindowWidth(), 800)
end)

test("key event constants: every code with its value", function()
  local expected = {
    { "MODIFIER_SHIFT", 1 }, { "MODIFIER_ALT", 2 }, { "MODIFIER_CTRL", 4 },
  }
  for c = string.byte("0"), string.byte("9") do expected[#expected + 1] = { "KEY_" .. string.char(c), c } end
  for c = string.byte("A"), string.byte("Z") do expected[#expected + 1] = { "KEY_" .. string.char(c), c } end
  local printable = {
    { "SEMICOLON", ";" }, { "PLUS", "+" }, { "MINUS", "-" }, { "COMMA", "," }, { "PERIOD", "." },
    { "SLASH", "/" }, { "TILDE", "~" }, { "LEFT_BRACKET", "[" }, { "RIGHT_BRACKET", "]" },
    { "BACKSLASH", "\\" }, { "QUOTE", '"' }, { "SPACE", " " },
  }
  for _, p in ipairs(printable) do expected[#expected + 1] = { "KEY_" .. p[1], string.byte(p[2]) } end
  local shifted = {
    "ADD", "ALT", "BACKSPACE", "CAPS_LOCK", "CONTROL", "DECIMAL", "DELETE", "DIVIDE", "DOWN",
    "END", "ENTER", "ESCAPE", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11",
    "F12", "HOME", "INSERT", "LEFT", "META", "MULTIPLY", "NUM_LOCK", "NUMPAD0", "NUMPAD1",
    "NUMPAD2", "NUMPAD3", "NUMPAD4", "NUMPAD5", "NUMPAD6", "NUMPAD7", "NUMPAD8", "NUMPAD9",
    "PAGE_DOWN", "PAGE_UP", "PAUSE", "PRINTSCREEN", "RIGHT", "SCROLL_LOCK", "SHIFT", "SUBTRACT",
    "TAB", "UP", "MOUSE_LEFT", "MOUSE_RIGHT", "MOUSE_MIDDLE", "MOUSE_WHEEL_UP", "MOUSE_WHEEL_DOWN",
  }
  for n, name in ipairs(shifted) do expected[#expected + 1] = { "KEY_" .. name, n * 65536 } end
  check_eq(#expected, 3 + 10 + 26 + 12 + 55, "number of constants")
  for _, e in ipairs(expected) do check_eq(VeKeyEvent[e[1]], e[2], e[1]) end
  check_eq(VeKeyEvent.KEY_A, 65)
  check_eq(VeKeyEvent.KEY_MOUSE_WHEEL_DOWN, 3604480)
end)

test("key and mouse events: constructors, accessors, acceptance", function()
  local e = VeKeyEvent(VeKeyEvent.KEY_A + 0.9, -1.5, VeKeyEvent.MODIFIER_SHIFT + VeKeyEvent.MODIFIER_CTRL)
  check_eq(e:GetKey(), 65)
  check_eq(e:GetKeyChar(), -1)
  check_eq(e:GetModifiers(), 5)
  check_eq(e:IsShiftPressed(), true)
  check_eq(e:IsAltPressed(), false)
  check_eq(e:IsCtrlPressed(), true)
  check_eq(VeKeyEvent:new_local(1, 2, 2):IsAltPressed(), true)

  local m = VeMouseMoveEvent(400, 150)
  check_eq(m:GetX(), 400)
  check_eq(m:GetY(), 150)
  check_near(m:GetRelativeX(), 0.5, 1e-6, "relative x in the 800-pixel window")
  check_near(m:GetRelativeY(), 0.25, 1e-6, "relative y in the 600-pixel window")

  for _, ev in ipairs({ e, m }) do
    check_eq(ev:IsAccepted(), false)
    ev:SetAccepted(true)
    check_eq(ev:IsAccepted(), true)
    ev:Ignore()
    check_eq(ev:IsAccepted(), false)
    ev:Accept()
    check_eq(ev:IsAccepted(), true)
  end

  check_errors({
    { VeKeyEvent, args(1, 2), "error in function 'new'." },
    { VeKeyEvent.new, args(VeKeyEvent, 1, 2, "x"), "argument #4 is 'string'; 'number' expected." },
    { VeKeyEvent.new_local, args(VeKeyEvent, 1, 2, 3, 4), "argument #5 is 'number'; '[no object]' expected." },
    { VeMouseMoveEvent, args(1), "error in function 'new'." },
    { e.SetAccepted, args(e), "argument #2 is '[no object]'; 'boolean' expected." },
    { e.SetAccepted, args(e, 1), "argument #2 is 'number'; 'boolean' expected." },
    { m.SetAccepted, args(m, "yes"), "error in function 'SetAccepted'." },
    { e.GetKey, args(m), "argument #1 is 'VeMouseMoveEvent'; 'const VeKeyEvent' expected." },
    { m.GetRelativeX, args(nil), "invalid 'self' in function 'GetRelativeX'" },
  })
end)

test("new_local and call objects are freed when collected, new ones by delete", function()
  local makers = {
    { "key event", function(how) return VeKeyEvent[how](VeKeyEvent, 1, 2, 3) end, function() return VeKeyEvent(1, 2, 3) end },
    { "mouse event", function(how) return VeMouseMoveEvent[how](VeMouseMoveEvent, 1, 2) end, function() return VeMouseMoveEvent(1, 2) end },
    { "settings", function(how)
        local s = VeDisplaySettings[how](VeDisplaySettings)
        s.windowTitle = string.rep("t", 200)
        return s
      end, function() return VeDisplaySettings() end },
  }
  for _, mk in ipairs(makers) do
    collectgarbage()
    collectgarbage()
    local base = VeGetCurrentMemoryUsage()
    local objects = {}
    for i = 1, 10 do objects[#objects + 1] = mk[2]("new_local") end
    for i = 1, 10 do objects[#objects + 1] = mk[3]() end
    local kept = mk[2]("new")
    check(VeGetCurrentMemoryUsage() > base, mk[1] .. ": objects allocated")
    objects = nil
    collectgarbage()
    collectgarbage()
    local one = VeGetCurrentMemoryUsage() - base
    check(one > 0, mk[1] .. ": the object from new survives the collection")
    kept:delete()
    check_eq(VeGetCurrentMemoryUsage(), base, mk[1] .. ": memory after delete")
    check_error("invalid 'self' in ", kept.IsAccepted or function() return kept.fullScreen end, kept)
  end
end)

test("manager functions on the window", function()
  manager:SetMousePosition(10.9, 20.2)
  local x, y = manager:GetMousePosition(0, 0)
  check_eq(x, 10)
  check_eq(y, 20)
  manager:SetMousePositionRelative(0.5, 0.25)
  x, y = manager:GetMousePosition(-1, -1)
  check_eq(x, 400)
  check_eq(y, 150)
  x, y = manager:GetMousePositionRelative(0, 0)
  check_near(x, 0.5, 1e-6)
  check_near(y, 0.25, 1e-6)

  manager:ShowMouse(false)
  check(WindowTestCursorCount() < 0, "cursor hidden")
  manager:ShowMouse(true)
  check(WindowTestCursorCount() >= 0, "cursor shown")

  check(manager:GetDesktopWidth() > 0 and manager:GetDesktopHeight() > 0, "desktop size")
  check_near(manager:GetDesktopAspectRatio(), manager:GetDesktopWidth() / manager:GetDesktopHeight(), 1e-5)
  for _, name in ipairs({ "GetGPUDescription", "GetGPUVendor", "GetGPUDriverVersion" }) do
    check_eq(type(manager[name](manager)), "string", name)
  end

  local boxes = WindowTestMessageBoxCount()
  local title, message = manager:ShowMessageBox("Caption", "Some text")
  check_eq(title, "Caption")
  check_eq(message, "Some text")
  check_eq(WindowTestMessageBoxCount(), boxes + 1)
  local caption, text = WindowTestLastMessageBox("", "")
  check_eq(caption, "Caption")
  check_eq(text, "Some text")

  check_eq(type(manager:IsDisplayModeSupported(1024, 768, 8)), "boolean")
  check_eq(type(manager:IsDisplayModeSupported(1024, 768, 8, 60)), "boolean")
  manager:PresentWindow()
  WindowTestPump()
  manager:Exit()
  check(WindowTestPump(), "Exit posts the quit message")

  check_errors({
    { manager.GetMousePosition, args(manager), "argument #2 is '[no object]'; 'number' expected." },
    { manager.GetMousePosition, args(manager, 0), "argument #3 is '[no object]'; 'number' expected." },
    { manager.GetMousePositionRelative, args(manager, 0), "error in function 'GetMousePositionRelative'." },
    { manager.SetMousePosition, args(manager, 1), "error in function 'SetMousePosition'." },
    { manager.SetMousePositionRelative, args(manager, "a", 1), "argument #2 is 'string'; 'number' expected." },
    { manager.ShowMouse, args(manager, 1), "argument #2 is 'number'; 'boolean' expected." },
    { manager.ShowMessageBox, args(manager, "only"), "error in function 'ShowMessageBox'." },
    { manager.IsDisplayModeSupported, args(manager, 1024, 768), "argument #4 is '[no object]'; 'number' expected." },
    { manager.IsDisplayModeSupported, args(manager, 1024, 768, 8, 60, 1), "argument #6 is 'number'; '[no object]' expected." },
    { manager.PresentWindow, args(manager, 1), "argument #2 is 'number'; '[no object]' expected." },
    { manager.GetWindowWidth, args(nil), "invalid 'self' in function 'GetWindowWidth'" },
    { manager.Exit, args(VeKeyEvent(1, 2, 3)), "error in function 'Exit'." },
    { manager.AddInputListener, args(manager, {}), "argument #2 is 'table'; 'VeInputListener' expected." },
    { manager.RemoveInputListener, args(manager, VeKeyEvent(1, 2, 3)), "'VeInputListener' expected." },
  })
end)

test("listeners: an engine object added in Lua receives input; its operations run from Lua", function()
  local listener = WindowTestListener()
  manager:AddInputListener(listener)
  WindowTestMoveMouse(5, 6)
  WindowTestPump()
  check_eq(listener.calls, "moved 5 6;")
  manager:RemoveInputListener(listener)
  WindowTestMoveMouse(7, 8)
  WindowTestPump()
  check_eq(listener.calls, "moved 5 6;", "nothing after removal")

  listener.calls = ""
  listener:Focused()
  listener:FocusLost()
  local key = VeKeyEvent(VeKeyEvent.KEY_ENTER, 13, VeKeyEvent.MODIFIER_ALT)
  listener:KeyPressed(key)
  listener:KeyReleased(key)
  listener:MouseMoved(VeMouseMoveEvent(3, 4))
  check_eq(listener.calls, "focused;lost;pressed 720896 13 2;released 720896 13 2;moved 3 4;")
  listener.accepts = true
  listener:KeyPressed(key)
  check_eq(key:IsAccepted(), true, "the listener sees the script's event itself")

  local deleted = VeKeyEvent:new(1, 2, 3)
  deleted:delete()
  local calls = listener.calls
  check_errors({
    { listener.KeyPressed, args(listener, nil), "argument #2 is 'nil'; 'VeKeyEvent' expected." },
    { listener.KeyReleased, args(listener, nil), "error in function 'KeyReleased'." },
    { listener.MouseMoved, args(listener, nil), "argument #2 is 'nil'; 'VeMouseMoveEvent' expected." },
    { listener.KeyPressed, args(listener, deleted), "error in function 'KeyPressed'." },
    { listener.KeyPressed, args(listener), "argument #2 is '[no object]'; 'VeKeyEvent' expected." },
    { listener.MouseMoved, args(listener, key), "argument #2 is 'VeKeyEvent'; 'VeMouseMoveEvent' expected." },
    { listener.Focused, args(listener, 1), "error in function 'Focused'." },
    { VeInputListener.FocusLost, args(nil), "invalid 'self' in function 'FocusLost'" },
    { VeInputListener.KeyPressed, args(nil, key), "invalid 'self' in function 'KeyPressed'" },
    { VeInputListener.Focused, args({}), "argument #1 is 'table'; 'VeInputListener' expected." },
  })
  check_eq(listener.calls, calls, "refused calls reach no listener")
end)
