-- The scene: the orrery with its animation, the sparks and glow of its sun,
-- the camera on its fly-path (which sets the demo's length) and the light
-- set.
Object {
  name = "Orrery",
  Object = "Models/Orrery.veo2",
  Animation = "Models/Orrery.vea",
  Properties = { "Orrery" },
}

ParticleSystem {
  Name = "Sparks",
  FileName = "Particles/Sparks.vep",
  Animation = "Particles/Sparks.vea",
  Properties = { "Sparks" },
}

Camera {
  Name = "Flypath",
  Flypath = "Flypaths/Orrery.vea",
  FOV = 55,
  Near = 0.5,
  Far = 60,
}

LightSet {
  FileName = "Lights/Orrery.vea",
}
