-- Framework chunk 8: shots and the animation frame rate.

Velko.Internal.ShotTable = {}
Velko.Internal.prevShot = nil
Velko.Internal.prevShotTime = 0

function Velko.AddShot(shot)
  if shot.Name == nil or shot.StartFrame == nil or shot.EndFrame == nil then
    error("Required shot information is missing.  Shots must have Name, StartFrame, EndFrame")
  end
  if Velko.GetShot(shot.Name) then
    error("Tried to create two shots with the name: " .. tostring(shot.Name))
  end
  local shots = Velko.Internal.ShotTable
  shots[#shots + 1] = shot
end

-- The shot list runs here: it declares shots and may set FPS.
Velko.Internal.ShotIniEnv = { Shot = Velko.AddShot, FPS = 30 }

function Velko.GetShot(name)
  for _, shot in ipairs(Velko.Internal.ShotTable) do
    if shot.Name == name then
      return shot
    end
  end
  return nil
end

-- The shot under the demo time; the last one found is kept with its time.
function Velko.GetCurrentShot()
  local I = Velko.Internal
  local time = Velko.demoTimer:GetTime()
  if I.prevShot and I.prevShotTime == time then
    return I.prevShot
  end
  local frame = Velko.SecondsToFrameNumber(time)
  for _, shot in ipairs(I.ShotTable) do
    if shot.StartFrame <= frame and frame < shot.EndFrame then
      I.prevShot = shot
      I.prevShotTime = time
      return shot
    end
  end
  return nil
end

function Velko.Shots()
  return pairs(Velko.Internal.ShotTable)
end

function Velko.SecondsToFrameNumber(seconds)
  return 1 + Velko.Internal.ShotIniEnv.FPS * seconds
end

function Velko.FrameNumberToSeconds(frame)
  return (frame - 1) / Velko.Internal.ShotIniEnv.FPS
end

function Velko.GetAnimationFPS()
  return Velko.Internal.ShotIniEnv.FPS
end
