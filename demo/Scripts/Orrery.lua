-- The sample demo's draw script: a box at the origin that turns about the
-- vertical axis with the demo time, and a sphere beside it, seen from in
-- front by a camera of its own.

-- Where things stand; the frame test projects these with the same camera.
EyePosition = VePoint3(0, 1.5, 6)
LookAt = VePoint3(1, 0, 0)
BoxCentre = VePoint3(0, 0, 0)
SphereCentre = VePoint3(2.5, 0, 0)
ClearColor = VeVector4(0.06, 0.08, 0.16, 1)
-- Radians per second: two frames at 1/30 s apart differ visibly.
TurnRate = 1.5
-- The box's edge: 1.5 (the box is the unit cube around the origin).
BoxSize = VeMatrix4()
BoxSize:MakeScaling(1.5, 1.5, 1.5)

function Initialize()
  local wm = Velko.WM
  camera = Velko.CM:CreateCamera("Orrery")
  Velko.CM:SetActiveCamera(camera)
  camera:SetPosition(EyePosition)
  camera:SetLookAt(LookAt, VeVector3(0, 1, 0))
  camera:SetFrustum(45, wm:GetWindowWidth() / wm:GetWindowHeight(), 0.1, 100)

  -- Lua-owned: they go with DrawScriptEnv at shut-down.
  box = VeBox()
  box:SetColor(VeVector3(0.9, 0.6, 0.2))
  sphere = VeSphere()
  sphere:SetColor(VeVector3(0.3, 0.6, 1.0))
  sphere:SetBoundingSphereTransform(SphereCentre, 1)
end

function DrawOrrery()
  local rm = Velko.RM
  rm:SetClearColor(ClearColor)
  rm:Clear(true, true, false)

  local turn = VeMatrix4()
  turn:MakeFromAxisAngle(VeVector3(0, 1, 0), Velko.demoTimer:GetTime() * TurnRate)
  box:SetModelToWorldTransform(turn * BoxSize)
  box:Draw()
  sphere:Draw()
end
