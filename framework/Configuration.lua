-- Framework chunk 2: configuration defaults, demo-mode records and
-- Velko.InitDemoModes.

-- Configuration files run in Velko.Config: they read every global and write
-- their settings here.
Velko.Config = { display = {}, audio = {} }
Velko.Config._mt = { __index = _G }
setmetatable(Velko.Config, Velko.Config._mt)

local C = Velko.Config
C.POOL_DEFAULT = VeDisplaySettings.POOL_DEFAULT
C.POOL_MANAGED = VeDisplaySettings.POOL_MANAGED
C.AUTO = 42000000
C.API = ""
C.GPUDescription = Velko.WM:GetGPUDescription()
C.GPUVendor = Velko.WM:GetGPUVendor()
C.GPUDriverVersion = Velko.WM:GetGPUDriverVersion()
C.launchModeQuad = "KarvoLogo.veo2"
C.logoQuad = "Logos.veo2"
C.config = C
C.demoModes = {}
C.warmCaches = false

-- Declares a demo mode: a draw script, the command run every frame (Lua
-- source or a function), a name, and optionally an event handler's name, a
-- sound track and whether the mouse shows.
function C.DemoMode(params)
  local valid = type(params) == "table" and type(params.scriptFileName) == "string" and
                (type(params.command) == "string" or type(params.command) == "function") and
                (params.eventHandler == nil or type(params.eventHandler) == "string") and
                type(params.name) == "string"
  if not valid then
    error("Invalid parameter list to Velko.Config.DemoMode()")
  end
  local mode = {
    scriptFileName = params.scriptFileName,
    name = params.name,
    soundTrackFileName = params.soundTrack,
    eventHandlerName = params.eventHandler,
    mouseVisible = params.mouseVisible,
  }
  if type(params.command) == "string" then
    mode.commandString = params.command
  else
    mode.command = params.command
  end
  local modes = Velko.Config.demoModes
  modes[#modes + 1] = mode
end

-- Open to configuration files.
engine = {}
