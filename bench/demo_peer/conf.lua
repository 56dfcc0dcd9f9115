-- The whole-demo benchmark's peer: LÖVE drawing the sample demo's scene.
-- Arguments: <data directory> <frames> <width> <height>. No sound device is
-- opened; vertical sync is off; the window has a depth buffer.
function love.conf(t)
  local width = tonumber(arg and arg[#arg - 1]) or 480
  local height = tonumber(arg and arg[#arg]) or 270
  t.identity = "velko_demo_peer"
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
  t.modules.video = false
  t.window.title = "Orrery (peer)"
  t.window.width = width
  t.window.height = height
  t.window.vsync = 0
  t.window.depth = 24
  t.window.resizable = false
end
