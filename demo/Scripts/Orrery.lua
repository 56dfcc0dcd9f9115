-- The sample demo's draw script: clears the frame, draws every object with
-- the property "Orrery" through the framework, which selects, updates and
-- culls it, gives it the lights that reach it and draws it, then the sun's
-- sparks and glow over it (their effects add them to the frame), then the
-- demo's title centred near the top. Its artist interface (CTRL+A in debug
-- mode) has a slider for the sun's glow strength, which the sun's effect
-- reads.
ClearColor = VeVector4(0.06, 0.08, 0.16, 1)
Title = "Orrery"
-- Rose on the dark sky: no part of the scene has this colour.
TitleColor = VeVector4(0.95, 0.3, 0.9, 1)
-- The title's top as a fraction of the window's height, and its size.
TitleTop = 0.1
TitleSize = 24
-- The gain on the sun's glow; 1 leaves the animated glow as it is.
SunGlowStrength = 1
DefaultSunGlowStrength = 1
UITextColor = "0xFFFFFF"

function SetSunGlowStrength(value)
  SunGlowStrength = value
end

-- The artist interface, in the bottom left corner of its 640 x 360 stage.
function CreateArtistControls()
  Velko.CreateArtistUI("UI/ArtistUI.vmov")
  Velko.CreateUILabel({ Name = "Heading", Text = "Orrery controls", Left = 20, Top = 250, TextColor = UITextColor })
  Velko.CreateUISlider({ Name = "SunGlow", Text = "Sun glow", Left = 20, Top = 280, MinValue = 0, MaxValue = 2,
                         TextColor = UITextColor,
                         DragCallback = function(value) SetSunGlowStrength(value) end })
  Velko.SetSliderValue({ SliderName = "SunGlow", Value = SunGlowStrength })
  Velko.CreateUIButton({ Name = "Reset", Text = "Reset", Left = 250, Top = 290, TextColor = UITextColor,
                         PressCallback = function()
                           SetSunGlowStrength(DefaultSunGlowStrength)
                           Velko.SetSliderValue({ SliderName = "SunGlow", Value = DefaultSunGlowStrength })
                         end })
end

function Initialize()
  TitleFont = VeFont:CreateCustomFont("defaultfont.vef2", TitleSize)
  if TitleFont then
    tolua.takeownership(TitleFont)
  end
  CreateArtistControls()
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
