-- Framework chunk 3: cameras, fly-paths, free-flight and arc-ball cameras, override cameras.

local I = Velko.Internal
-- Override cameras by position 1 .. CameraStackSize; the top one is active.
I.CameraStackSize = 0
I.CameraStack = {}
-- The demo's camera; the first camera created becomes it.
I.SceneCamera = nil
-- The free-flight and arc-ball cameras with their controllers, while on.
I.ManualCamera = nil
I.ManualCameraController = nil
I.ArcBallCamera = nil
I.ArcBallCameraController = nil
-- Camera name -> camera controller (the fly-path controllers).
I.Controllers = {}
-- The fly-path loaders, run again by Velko.ReloadFlypaths.
I.FlypathLoadFuncs = {}

-- The fly-path curves in the controller's argument order.
local flypathCurves = {
  "vCameraWorldPosition", "qCameraWorldOrientation", "fCameraFieldOfView",
  "fCameraNearClipPlane", "fCameraFarClipPlane",
  "bCameraDepthOfField", "fCameraFocalLength", "fCameraFocusDistance", "fCameraFStop",
}

-- Creates a camera from a Camera record: its fly-path (the first one fixes
-- the demo length), its lens and its view. The first camera becomes the
-- scene camera.
function Velko.CreateCamera(args)
  local I = Velko.Internal
  if not args.Name then
    error("Camera name is required")
  end
  local camera = Velko.CM:CreateCamera(args.Name)
  local loop = args.Loop
  if loop == nil then
    loop = true
  end
  if args.Flypath then
    local first = Velko.GetDemoLength() < 0
    local function load()
      local controller = Velko.LoadFlypath(args.Flypath, args.IgnoreClipPlanes, args.IgnoreDOFParams, loop)
      Velko.SetCameraController(camera, controller)
      local length = controller:GetFlypathLength()
      if first and length > 0 then
        Velko.SetDemoLength(length)
      end
    end
    load()
    local loaders = I.FlypathLoadFuncs
    loaders[#loaders + 1] = load
  end
  local wm = Velko.WM
  camera:SetFrustum(args.FOV or 60, args.Aspect or wm:GetWindowWidth() / wm:GetWindowHeight(),
                    args.Near or 1, args.Far or 10000)
  local position = args.Position or VePoint3(0, 0, 0)
  camera:SetPosition(position)
  camera:SetLookAt(args.LookAt or position + VePoint3(0, 0, -1), args.Up or VeVector3(0, 1, 0))
  if not I.SceneCamera then
    Velko.SetSceneCamera(camera)
  end
  return camera
end

-- A fly-path controller from the curves of an animation set file. Flags
-- count only when exactly true; a curve the set lacks stays an empty handle.
function Velko.LoadFlypath(file, ignoreClipPlanes, ignoreDOFParams, loop)
  local set = VeAnimationSet:CreateFromFile(file)
  local curves = {}
  for i, name in ipairs(flypathCurves) do
    curves[i] = set:GetCurve(name)
  end
  local none = VeCountedPtr_VeAnimationCurve_:Null()
  if ignoreClipPlanes == true then
    curves[4], curves[5] = none, none
  end
  if ignoreDOFParams == true then
    curves[6], curves[7], curves[8], curves[9] = none, none, none, none
  end
  return VeFlypathCameraController(curves[1], curves[2], curves[3], curves[4], curves[5], curves[6], curves[7],
                                   curves[8], curves[9], loop)
end

function Velko.ReloadFlypaths()
  for _, load in ipairs(Velko.Internal.FlypathLoadFuncs) do
    load()
  end
  print("Reloaded flypaths.")
end

function Velko.GetCamera(name)
  return (Velko.CM:GetCameraByName(name))
end

function Velko.GetCameraController(cameraName)
  return Velko.Internal.Controllers[cameraName]
end

-- Binds the controller to the camera, filed under the camera's name.
function Velko.SetCameraController(camera, controller)
  controller:SetCamera(camera)
  Velko.Internal.Controllers[(Velko.CM:GetCameraName(camera))] = controller
end

-- Free flight and arc-ball follow the engine time, so they move while the
-- demo is paused; fly-paths follow the demo time.
function Velko.UpdateCameras()
  local I = Velko.Internal
  local engineTime = Velko.engineTimer:GetTime()
  if I.ManualCameraController then
    I.ManualCameraController:Update(engineTime)
  end
  if I.ArcBallCameraController then
    I.ArcBallCameraController:Update(engineTime)
  end
  local demoTime = Velko.demoTimer:GetTime()
  for _, controller in pairs(I.Controllers) do
    controller:Update(demoTime)
  end
end

function Velko.GetSceneCamera()
  return Velko.Internal.SceneCamera
end

-- The scene camera is active whenever no override camera is pushed.
function Velko.SetSceneCamera(camera)
  local I = Velko.Internal
  I.SceneCamera = camera
  if I.CameraStackSize == 0 then
    Velko.CM:SetActiveCamera(camera)
  end
end

-- A camera for the user to fly, named name in the camera manager: field of
-- view 60, and the scene camera's view, aspect and planes when there is one.
local function UserCamera(name)
  local I = Velko.Internal
  local wm = Velko.WM
  local camera = Velko.CM:CreateCamera(name)
  camera:SetFrustum(60, wm:GetWindowWidth() / wm:GetWindowHeight(), camera:GetNearPlaneDistance(),
                    camera:GetFarPlaneDistance())
  local scene = I.SceneCamera
  if scene then
    local position = scene:GetPosition()
    camera:SetPosition(position)
    camera:SetLookAt(position + scene:GetDirection(), scene:GetUpVector())
    camera:SetFrustum(60, scene:GetAspectRatio(), scene:GetNearPlaneDistance(), scene:GetFarPlaneDistance())
  end
  if I.CameraStackSize == 0 then
    Velko.CM:SetActiveCamera(camera)
  end
  return camera
end

-- The user camera controllers' speeds, from the configuration.
local function SetSpeeds(controller)
  local C = Velko.Config
  controller:SetTranslationSpeed(C.manualCameraTranslationSpeed or 100)
  controller:SetRotationSpeed(C.manualCameraRotationSpeed or 120)
  controller:SetMouseTranslationAccel(C.manualCameraTranslationAccel or 2)
  controller:SetMouseRotationAccel(C.manualCameraRotationAccel or 100)
end

-- The scene camera is active again when no override camera is pushed.
local function BackToSceneCamera()
  local I = Velko.Internal
  if I.CameraStackSize == 0 then
    Velko.CM:SetActiveCamera(I.SceneCamera)
  end
end

function Velko.EnableManualCamera()
  local I = Velko.Internal
  print("Enabling Manual Camera")
  if I.ManualCamera then
    return
  end
  local camera = UserCamera("_ManualCamera")
  local controller = VeManualCameraController()
  controller:SetCamera(camera)
  SetSpeeds(controller)
  I.ManualCamera, I.ManualCameraController = camera, controller
  Velko.SetFocus(controller)
end

function Velko.DisableManualCamera()
  local I = Velko.Internal
  if not I.ManualCamera then
    return
  end
  print("Manual Camera Disabled")
  Velko.RemoveFocus(I.ManualCameraController)
  I.ManualCamera, I.ManualCameraController = nil, nil
  BackToSceneCamera()
end

-- An arc-ball about the origin at the scene camera's distance (1 without
-- one); the mouse pointer hides meanwhile.
function Velko.EnableArcBallCamera()
  local I = Velko.Internal
  if I.ArcBallCamera then
    return
  end
  if Velko.IsDebugMode() then
    print("Enabling ArcBall Camera")
  end
  local camera = UserCamera("_ArcBallCamera")
  local radius = 1
  if I.SceneCamera then
    radius = (I.SceneCamera:GetPosition() - VePoint3(0, 0, 0)):Length()
  end
  local controller = VeAnimArcBallCameraController()
  controller:SetCamera(camera)
  SetSpeeds(controller)
  controller:SetRadius(radius)
  I.ArcBallCamera, I.ArcBallCameraController = camera, controller
  Velko.SetFocus(controller)
  Velko.WM:ShowMouse(false)
end

-- Ends arc-ball mode; the scene camera takes the view the user left.
function Velko.DisableArcBallCamera()
  local I = Velko.Internal
  local camera = I.ArcBallCamera
  if not camera then
    return
  end
  if Velko.IsDebugMode() then
    print("ArcBall Camera Disabled")
  end
  local scene = I.SceneCamera
  if scene then
    local position = camera:GetPosition()
    scene:SetPosition(position)
    scene:SetLookAt(position + camera:GetDirection(), camera:GetUpVector())
    scene:SetFrustum(camera:GetFOV(), camera:GetAspectRatio(), camera:GetNearPlaneDistance(),
                     camera:GetFarPlaneDistance())
  end
  Velko.RemoveFocus(I.ArcBallCameraController)
  BackToSceneCamera()
  I.ArcBallCamera, I.ArcBallCameraController = nil, nil
  Velko.WM:ShowMouse(true)
end

-- At most one of free flight and arc-ball is on through the toggles: the
-- other one goes off first, then this one flips.
local function ToggleUserCamera(other, disableOther, this, disableThis, enableThis)
  local I = Velko.Internal
  if I[other] then
    Velko[disableOther]()
  end
  if I[this] then
    Velko[disableThis]()
  else
    Velko[enableThis]()
  end
end

function Velko.ToggleManualCamera()
  ToggleUserCamera("ArcBallCamera", "DisableArcBallCamera", "ManualCamera", "DisableManualCamera",
                   "EnableManualCamera")
end

function Velko.ToggleArcBallCamera()
  ToggleUserCamera("ManualCamera", "DisableManualCamera", "ArcBallCamera", "DisableArcBallCamera",
                   "EnableArcBallCamera")
end

function Velko.IsManualCameraEnabled()
  return Velko.Internal.ManualCamera ~= nil
end

function Velko.GetManualCamera()
  return Velko.Internal.ManualCamera
end

function Velko.GetArcBallCamera()
  return Velko.Internal.ArcBallCamera
end

function Velko.GetArcBallCameraController()
  return Velko.Internal.ArcBallCameraController
end

function Velko.PushOverrideCamera(camera)
  local I = Velko.Internal
  I.CameraStackSize = I.CameraStackSize + 1
  I.CameraStack[I.CameraStackSize] = camera
  Velko.CM:SetActiveCamera(camera)
end

-- Pops the top override camera and activates what is then in charge: the
-- next override camera, else free flight, else arc-ball, else the scene
-- camera. With nothing pushed it changes nothing.
function Velko.PopOverrideCamera()
  local I = Velko.Internal
  if I.CameraStackSize <= 0 then
    return
  end
  I.CameraStack[I.CameraStackSize] = nil
  I.CameraStackSize = I.CameraStackSize - 1
  local camera
  if I.CameraStackSize > 0 then
    camera = I.CameraStack[I.CameraStackSize]
  else
    camera = I.ManualCamera or I.ArcBallCamera or I.SceneCamera
  end
  Velko.CM:SetActiveCamera(camera)
end
