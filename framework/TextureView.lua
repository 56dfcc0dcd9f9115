-- Framework chunk 7: the texture-visualisation switch. The engine sets
-- Velko.Internal.textureVisualizer once the visualizer initialised; without
-- it the mode cannot be turned on. While the mode is on the visualizer heads
-- the responder chain, and the frame updates and draws it.

Velko.Internal.TextureVisEnable = false

function Velko.EnableTextureVisualization()
  local I = Velko.Internal
  local visualizer = I.textureVisualizer
  if visualizer == nil then
    return
  end
  visualizer:SyncWithGRM()
  Velko.SetFocus(visualizer)
  if not I.TextureVisEnable then
    print("Texture Visualization Enabled")
  end
  I.TextureVisEnable = true
end

function Velko.DisableTextureVisualization()
  local I = Velko.Internal
  if not I.TextureVisEnable then
    return
  end
  Velko.RemoveFocus(I.textureVisualizer)
  I.TextureVisEnable = false
  print("Texture Visualization Disabled")
end

function Velko.IsTextureVisualizationEnabled()
  return Velko.Internal.TextureVisEnable == true
end

function Velko.ToggleTextureVisualization()
  if Velko.IsTextureVisualizationEnabled() then
    Velko.DisableTextureVisualization()
  else
    Velko.EnableTextureVisualization()
  end
end
