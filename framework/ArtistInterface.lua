-- Framework chunk 11: the artist user interface. A draw script names a movie
-- that offers widget-making functions; the framework makes sliders, labels
-- and buttons through them and routes the movie's commands back to Lua
-- callbacks. CTRL+A shows and hides it; while it shows, the frame advances
-- the movie before the demo draws and draws it over everything but the
-- texture visualizer.

local I = Velko.Internal
-- Container name -> widget name -> record: a slider {minValue, maxValue,
-- callbacks = {sliderDrag, sliderRelease}}, a label {}, a button
-- {callbacks = {buttonPress, buttonRelease}}.
I.UIWidgets = {}
I.ArtistUIVisible = false
I.UIMovie = nil

local DEFAULT_CONTAINER = "DefaultContainer"
local DEFAULT_TEXT_COLOR = "0x00000000"

-- Loads the interface's movie over the whole window and makes the default
-- container; an earlier movie and all its widgets are forgotten. The
-- interface stays hidden.
function Velko.CreateArtistUI(movieFileName)
  local I = Velko.Internal
  I.UIWidgets = {}
  I.UIMovie = nil
  local movie = VeFlashMovie:CreateFromFile(movieFileName)
  if not movie then
    print("Unable to load flash movie for artist edit UI from file: " .. tostring(movieFileName))
    return
  end
  tolua.takeownership(movie)
  local wm = Velko.WM
  movie:SetDimensions(0, 0, wm:GetWindowWidth(), wm:GetWindowHeight())
  movie:SetFSCommandCallback(Velko.Internal.ArtistUICallback)
  movie:SetBackgroundAlpha(0)
  -- The movie takes the mouse only: keys go on to the bindings.
  movie:IgnoreKeyEvents(true)
  I.UIMovie = movie
  Velko.CreateUIContainer({ Name = DEFAULT_CONTAINER })
end

function Velko.CreateUIContainer(args)
  local I = Velko.Internal
  local movie = I.UIMovie
  if not movie then
    return
  end
  local name = args.Name
  if name == nil then
    error("Required argument 'Name' is missing")
  end
  if I.UIWidgets[name] then
    error("Attempted to create a second container named: " .. tostring(name))
  end
  movie:CallFunction("MakeContainer", name)
  I.UIWidgets[name] = {}
end

-- The checks every widget shares: the name, the container (defaulted into
-- the caller's table) and a free name in it, given by duplicateError. The
-- container's widgets, or nil without a movie.
local function WidgetContainer(args, duplicateError)
  local I = Velko.Internal
  if not I.UIMovie then
    return nil
  end
  local name = args.Name
  if name == nil then
    error("Required argument 'Name' is missing")
  end
  if args.ContainerName == nil then
    args.ContainerName = DEFAULT_CONTAINER
  end
  local containerName = args.ContainerName
  local container = I.UIWidgets[containerName]
  if not container then
    error("Container: " .. tostring(containerName) .. " does not exist.")
  end
  if container[name] then
    error(duplicateError(name, containerName))
  end
  if args.Top == nil then
    error("Required argument 'Top' is missing")
  end
  if args.Left == nil then
    error("Required argument 'Left' is missing")
  end
  return container
end

function Velko.CreateUISlider(args)
  -- The drag callback of a slider: the movie's position p (0 to 100) mapped
  -- onto minimum..maximum; none without a callback. A global, made again
  -- for every slider.
  function MakeSliderDragCallback(minimum, maximum, callback)
    if callback == nil then
      return nil
    end
    return function(p)
      local t = p / 100
      return callback((1 - t) * minimum + t * maximum)
    end
  end
  local container = WidgetContainer(args, function(name, containerName)
    return "Slider named: " .. tostring(name) .. " already exists in container: " .. tostring(containerName)
  end)
  if not container then
    return
  end
  local minimum = args.MinValue or 0
  local maximum = args.MaxValue or 100
  local text = args.Text or args.Name
  local textColor = args.TextColor or DEFAULT_TEXT_COLOR
  Velko.Internal.UIMovie:CallFunction("MakeSlider", args.ContainerName, args.Name, text, minimum, maximum,
                                      args.Left, args.Top, textColor)
  container[args.Name] = {
    minValue = minimum,
    maxValue = maximum,
    callbacks = {
      sliderDrag = MakeSliderDragCallback(minimum, maximum, args.DragCallback),
      -- The release hears the movie's own text.
      sliderRelease = args.ReleaseCallback,
    },
  }
end

function Velko.CreateUILabel(args)
  local container = WidgetContainer(args, function(name)
    return "Label named: " .. tostring(name) .. " already exists."
  end)
  if not container then
    return
  end
  Velko.Internal.UIMovie:CallFunction("MakeTitle", args.ContainerName, args.Name, args.Text or args.Name,
                                      args.Left, args.Top, args.TextColor or DEFAULT_TEXT_COLOR)
  container[args.Name] = {}
end

function Velko.CreateUIButton(args)
  local container = WidgetContainer(args, function(name)
    return "Button named: " .. tostring(name) .. " already exists."
  end)
  if not container then
    return
  end
  Velko.Internal.UIMovie:CallFunction("MakeButton", args.ContainerName, args.Name, args.Text or args.Name,
                                      args.Left, args.Top, args.TextColor or DEFAULT_TEXT_COLOR)
  container[args.Name] = {
    callbacks = { buttonPress = args.PressCallback, buttonRelease = args.ReleaseCallback },
  }
end

-- Moves a slider's knob to the value, clamped to the slider's range; its
-- drag callback is not called. Sliders that do not exist are passed over.
function Velko.SetSliderValue(args)
  local I = Velko.Internal
  local movie = I.UIMovie
  if not movie then
    return
  end
  if args.Value == nil then
    error("Required argument 'Value' is missing")
  end
  local sliderName = args.SliderName
  if sliderName == nil then
    return
  end
  if args.ContainerName == nil then
    args.ContainerName = DEFAULT_CONTAINER
  end
  local containerName = args.ContainerName
  local container = I.UIWidgets[containerName]
  local slider = container and container[sliderName]
  if not slider or slider.minValue == nil or slider.maxValue == nil then
    return
  end
  local minimum, maximum = slider.minValue, slider.maxValue
  local value = math.min(math.max(args.Value, minimum), maximum)
  -- A slider without a range has its knob at the start.
  local position = 0
  if maximum ~= minimum then
    position = (value - minimum) / (maximum - minimum) * 100
  end
  movie:CallFunction(containerName .. "." .. sliderName .. ".setSlider", position)
end

-- The split of each command text seen, since a movie sends the same few
-- commands again and again while a knob is dragged; emptied when it grows
-- past COMMAND_CACHE_LIMIT texts.
local COMMAND_CACHE_LIMIT = 256
local commandCache, commandCacheSize = {}, 0

-- The movie's command callback: "<event>:<container>.<widget>" with one
-- argument text. A container that does not exist raises, and the movie's
-- command handler reports it.
function Velko.Internal.ArtistUICallback(command, arg)
  local split = commandCache[command]
  if not split then
    split = { string.match(command, "(.*):(.*)%.(.*)") }
    if commandCacheSize >= COMMAND_CACHE_LIMIT then
      commandCache, commandCacheSize = {}, 0
    end
    commandCache[command] = split
    commandCacheSize = commandCacheSize + 1
  end
  local event, containerName, widgetName = split[1], split[2], split[3]
  local container = Velko.Internal.UIWidgets[containerName]
  if not container then
    error("Container: " .. tostring(containerName) .. " does not exist.")
  end
  local record = container[widgetName]
  if not record or not record.callbacks then
    return
  end
  local callback = record.callbacks[event]
  if type(callback) == "function" then
    callback(arg)
  end
end

-- The flag may be set without a movie; nothing then updates or draws.
function Velko.ShowArtistUI()
  local I = Velko.Internal
  I.ArtistUIVisible = true
  if I.UIMovie then
    Velko.SetFocus(I.UIMovie)
  end
end

function Velko.HideArtistUI()
  local I = Velko.Internal
  I.ArtistUIVisible = false
  if I.UIMovie then
    Velko.RemoveFocus(I.UIMovie)
  end
end

function Velko.ToggleArtistUI()
  if Velko.Internal.ArtistUIVisible then
    Velko.HideArtistUI()
  else
    Velko.ShowArtistUI()
  end
end

function Velko.IsArtistUIVisible()
  return Velko.Internal.ArtistUIVisible
end

function Velko.Internal.UpdateArtistUI()
  local movie = Velko.Internal.UIMovie
  if movie then
    movie:Update(Velko.engineTimer:GetTime())
  end
end

function Velko.Internal.DrawArtistUI()
  local movie = Velko.Internal.UIMovie
  if movie then
    movie:Draw()
  end
end
