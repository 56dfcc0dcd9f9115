-- Framework chunk 4: input, the responder chain, key bindings and screenshots.

-- Modifiers added to a key code to form a key identifier.
ALT = 536870912
CTRL = 1073741824
SHIFT = 2147483648

local I = Velko.Internal
-- Key identifier -> {description, debugOnly, action}.
I._gKeyMappingTable = {}
I._gScreenShotCounter = 0
-- Head of the responder chain: {obj, next}, the head's object has the focus.
I._gInputResponderChain = nil
I.inputBlocked = false
I.unblockKey = nil
I.unblockCallback = nil
I.pressAnyKeyCallback = nil

local mouseKeys = {
  [VeKeyEvent.KEY_MOUSE_LEFT] = true,
  [VeKeyEvent.KEY_MOUSE_RIGHT] = true,
  [VeKeyEvent.KEY_MOUSE_MIDDLE] = true,
  [VeKeyEvent.KEY_MOUSE_WHEEL_UP] = true,
  [VeKeyEvent.KEY_MOUSE_WHEEL_DOWN] = true,
}

-- Offers the event to each responder from head down until one accepts it.
function Velko.Internal.HandleInputEvent(node, event, method)
  while node do
    local obj = node.obj
    obj[method](obj, event)
    if event:IsAccepted() then
      return true
    end
    node = node.next
  end
  return false
end

function Velko.KeyPressed(event)
  local I = Velko.Internal
  local key = event:GetKey()
  local id = key
  if event:IsAltPressed() then id = id + ALT end
  if event:IsCtrlPressed() then id = id + CTRL end
  if event:IsShiftPressed() then id = id + SHIFT end

  if I.inputBlocked then
    if id ~= I.unblockKey then
      return
    end
    I.inputBlocked = false
    I.unblockKey = nil
    local callback = I.unblockCallback
    I.unblockCallback = nil
    if callback then
      callback()
    end
  end

  if I.pressAnyKeyCallback then
    if mouseKeys[key] then
      return
    end
    local callback = I.pressAnyKeyCallback
    I.pressAnyKeyCallback = nil
    callback()
    return
  end

  if Velko.Internal.HandleInputEvent(I._gInputResponderChain, event, "KeyPressed") then
    return
  end

  local binding = I._gKeyMappingTable[id]
  if not binding then
    return
  end
  if binding.debugOnly and not Velko.IsDebugMode() then
    return
  end
  binding.action()
end

-- Releases and moves go to the responder chain only, and nowhere while
-- input is blocked.
local function OfferToChain(event, method)
  local I = Velko.Internal
  if not I.inputBlocked then
    Velko.Internal.HandleInputEvent(I._gInputResponderChain, event, method)
  end
end

function Velko.KeyReleased(event)
  OfferToChain(event, "KeyReleased")
end

function Velko.MouseMoved(event)
  OfferToChain(event, "MouseMoved")
end
