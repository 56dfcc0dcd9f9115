-- Framework chunk 5: objects, particle systems, light sets, asset loading,
-- draw scripts, demo-mode switching, the rendering strategy, lights, the demo
-- length and the frame-rate counter.

-- Functions that load assets, run in order by Velko.Internal.LoadAssets.
Velko.Internal.AssetLoadFunctions = {}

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
  local uiWasVisible = false
  if I.UIMovie then
    uiWasVisible = Velko.IsArtistUIVisible()
    if uiWasVisible then
      Velko.HideArtistUI()
    end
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
