-- The sample demo's draw script: clears the frame, draws every object with
-- the property "Orrery" through the framework, which selects, updates and
-- culls it, gives it the lights that reach it and draws it, then the sun's
-- sparks and glow over it (their effects add them to the frame), then the
-- demo's title centred near the top.
ClearColor = VeVector4(0.06, 0.08, 0.16, 1)
Title = "Orrery"
-- Rose on the dark sky: no part of the scene has this colour.
TitleColor = VeVector4(0.95, 0.3, 0.9, 1)
-- The title's top as a fraction of the window's height, and its size.
TitleTop = 0.1
TitleSize = 24

function Initialize()
  TitleFont = VeFont:CreateCustomFont("defaultfont.vef2", TitleSize)
  if TitleFont then
    tolua.takeownership(TitleFont)
  end
end

function DrawOrrery()
  local rm = Velko.RM
  rm:SetClearColor(ClearColor)
  rm:Clear(true, true, false)
  Velko.DrawObjects({ DrawProperty = "Orrery" })
  Velko.DrawObjects({ DrawProperty = "Sparks" })
  if TitleFont then
    TitleFont:RenderTextCentered(TitleTop, Title, TitleColor)
  end
end
