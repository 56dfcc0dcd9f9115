-- Two shots of ten seconds at 30 frames a second; the moon rises in the
-- second.
FPS = 30

Shot {
  Name = "Orbit",
  StartFrame = 1,
  EndFrame = 301,
  MayaFile = "orrery_orbit.ma",
  LocalStartFrame = 1,
}

Shot {
  Name = "Moonrise",
  StartFrame = 301,
  EndFrame = 601,
  MayaFile = "orrery_moonrise.ma",
  LocalStartFrame = 1,
}
