-- The sample demo's draw script: clears the frame and draws every object
-- with the property "Orrery" through the framework, which selects, updates
-- and culls it, gives it the lights that reach it and draws it.
ClearColor = VeVector4(0.06, 0.08, 0.16, 1)

function DrawOrrery()
  local rm = Velko.RM
  rm:SetClearColor(ClearColor)
  rm:Clear(true, true, false)
  Velko.DrawObjects({ DrawProperty = "Orrery" })
end
