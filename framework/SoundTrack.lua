-- Framework chunk 10: the sound track of the active demo mode.

-- The active mode's track, or nil.
local function ActiveTrack()
  local mode = Velko.Config.demoModes[Velko.Internal.nCurrentDemoModeIdx]
  return mode and mode.soundTrack
end

-- Plays the active mode's track from its start.
function Velko.Internal.RestartSoundTrack()
  local track = ActiveTrack()
  if track then
    track:Stop()
    track:Play()
  end
end

-- Stops the active mode's track, or plays it from the demo time.
function Velko.Internal.PauseResumeSoundTrack(bPause)
  local track = ActiveTrack()
  if not track then
    return
  end
  if bPause then
    track:Stop()
  else
    track:Play(Velko.demoTimer:GetTime())
  end
end
