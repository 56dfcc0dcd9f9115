-- The core package opened after the engine's other packages, in the engine's
-- order, on the layer's windowless device: the lights and their conventions,
-- the bases, ownership and delete, the mended cases, the object-light table,
-- the light visualizer and the script profiler.

check(GPUTestOpenDevice(), "a device on the windowless context")
local lm = VeLightManager:GetPtr()

test("the light manager's creations return the light and its name", function()
  local a, name = lm:CreatePointLight("a")
  check_eq(tolua.type(a), "VePointLight")
  check_eq(name, "a")
  local again, againName = lm:CreatePointLight("a")
  check_eq(again, nil, "the name is taken")
  check_eq(againName, "a")
  check_eq(lm:CreateSpotLight("a"), nil, "taken across kinds")
  local d = lm:CreateDirectionalLight("d")
  local s = lm:CreateSpotLight("s")
  check_eq(tolua.type(d), "VeDirectionalLight")
  check_eq(tolua.type(s), "VeSpotLight")
  local found, foundName = lm:GetLightByName("d")
  check(found == d, "the same Lua value")
  check_eq(foundName, "d")
  check_eq(lm:GetLightByName("nobody"), nil)
  check_eq(lm:GetNumLights(), 3)
  check(lm:GetLightByIndex(0) == a, "creation order")
  check_eq(lm:GetLightByIndex(2):GetName(), "s")
  -- Outside the lights: nil.
  check_eq(lm:GetLightByIndex(-1), nil)
  check_eq(lm:GetLightByIndex(lm:GetNumLights()), nil)
  check(VeLightManager:GetRef() == lm, "GetRef and GetPtr give one manager")
  local ok, file = lm:LoadLightSet("no such set.veanim")
  check_eq(ok, false)
  check_eq(file, "no such set.veanim")
  check_eq(lm:ReloadLightSets(), false)
end)

test("constants and the VeLight members on every kind", function()
  local cases = {
    { "POINT_LIGHT", 0 }, { "DIRECTIONAL_LIGHT", 1 }, { "SPOT_LIGHT", 2 },
    { "FALLOFF_NONE", 0 }, { "FALLOFF_LINEAR", 1 }, { "FALLOFF_QUADRATIC", 2 },
  }
  for _, c in ipairs(cases) do check_eq(VeLight[c[1]], c[2], c[1]) end
  local lights = { VePointLight("p"), VeDirectionalLight("d"), VeSpotLight("s") }
  for i, light in ipairs(lights) do
    local kind = tolua.type(light)
    check_eq(light:GetType(), i == 1 and VeLight.POINT_LIGHT or i == 2 and VeLight.DIRECTIONAL_LIGHT or VeLight.SPOT_LIGHT, kind)
    -- A base-class function called on the derived object.
    check_eq(VeLight.GetName(light), light:GetName(), kind)
    light:SetFalloff(VeLight.FALLOFF_LINEAR)
    check_eq(light:GetFalloff(), 1, kind)
    check_near(light:ComputeDistanceAttenuation(4), 0.25, 1e-6, kind)
    light:SetDiffuse(false)
    light:SetSpecular(nil)
    check_eq(light:IsDiffuse(), false, kind)
    check_eq(light:IsSpecular(), false, kind)
    check_eq(CoreTestControllerCount(light), 0, "no controller: an empty handle")
    light:Update(1.5)
  end
end)

test("arguments: nil as false, numeric strings, no extra arguments, nil by reference", function()
  local light = VePointLight("conventions")
  check_eq(light:IsVisible(), true)
  light:SetVisible(nil)
  check_eq(light:IsVisible(), false, "nil is false")
  light:SetIntensity("2")
  check_eq(light:GetIntensity(), 2, "a numeric string is a number")
  light:SetIntensity(2.75)
  check_eq(light:GetIntensity(), 2.75)
  check_errors({
    { light.SetIntensity, args(light), "argument #2" },
    { light.SetIntensity, args(light, "two"), "argument #2" },
    { light.GetType, args(light, 1), "argument #2" },
    { light.SetColor, args(light, nil), "argument #2" },
    { light.SetController, args(light, nil), "argument #2" },
    { light.IlluminatesBoundingBox, args(light, nil), "argument #2" },
    { VeSpotLight.IlluminatesBoundingBox, args(VeSpotLight("x"), nil), "argument #2" },
    { light.GetType, args(nil), "invalid 'self' in function 'GetType'" },
    { VeDirectionalLight.GetDirection, args(light), "argument #1" },
  })
  -- A constant colour is refused where a colour is written.
  check_error("argument #1", VeVector4.Normalize, light:GetColor())
end)

test("GetColor is a view of the light's colour; results that are copies", function()
  local light = VePointLight("view")
  local colour = light:GetColor()
  light:SetColor(VeVector4(0.25, 0.5, 0.75, 1))
  check_eq(colour.x, 0.25, "the first result shows the new colour")
  check_eq(colour.z, 0.75)
  local p = VePointLight("p")
  p:SetPosition(VePoint3(1, 2, 3))
  check_eq(p:GetPosition().y, 2)
  local d = VeDirectionalLight("d")
  d:SetDirection(VeVector3(0, 0, -1))
  check_eq(d:GetDirection().z, -1)
  -- A view keeps its light alive.
  local kept = VePointLight("kept"):GetColor()
  collect()
  check_eq(kept.w, 1)
end)

test("IlluminatesBoundingBox through each class", function()
  local near = VeBoundingBox(VePoint3(-1, -1, -1), VePoint3(1, 1, 1))
  local far = VeBoundingBox(VePoint3(1e6, 1e6, 1e6), VePoint3(1e6 + 1, 1e6 + 1, 1e6 + 1))
  local p = VePointLight("p")
  p:SetFalloff(VeLight.FALLOFF_QUADRATIC)
  check_eq(p:IlluminatesBoundingBox(near), true)
  check_eq(p:IlluminatesBoundingBox(far), false)
  check_eq(VeLight.IlluminatesBoundingBox(p, far), false, "through the base")
  local d = VeDirectionalLight("d")
  check_eq(d:IlluminatesBoundingBox(far), true, "a directional light reaches everything")
  d:SetVisible(false)
  check_eq(VeLight.IlluminatesBoundingBox(d, near), false)
  local s = VeSpotLight("s")
  s:SetPosition(VePoint3(0, 0, 10))
  s:SetDirection(VeVector3(0, 0, -1))
  check_eq(s:IlluminatesBoundingBox(near), true, "ahead of the spot light")
  check_eq(s:IlluminatesBoundingBox(VeBoundingBox(VePoint3(-1, -1, 20), VePoint3(1, 1, 22))), false, "behind it")
end)

test("a spot light works on its camera", function()
  local s = VeSpotLight("spot")
  s:SetPosition(VePoint3(0, 5, 0))
  s:SetLookAt(VePoint3(4, 0, 3))
  local dir, up, right = s:GetDirection(), s:GetUpVector(), s:GetRightVector()
  local target = VeVector3(4, -5, 3)
  target:Normalize()
  check_near(dir.x, target.x, 1e-5)
  check_near(dir.y, target.y, 1e-5)
  -- The up vector lies in the plane of (0, 1, 0) and the direction.
  local normal = VeVector3(0, 1, 0):Cross(dir)
  check_near(up:Dot(normal), 0, 1e-5, "up in the plane")
  check_near(up:Dot(dir), 0, 1e-5, "up orthogonal to the direction")
  check(up.y > 0, "up points upwards")
  check_near(right:Dot(dir), 0, 1e-5)
  s:SetOrientation(VeVector3(0, 0, -1), VeVector3(0, 1, 0), VeVector3(1, 0, 0))
  check_eq(dir.z, -1, "the direction is a view of the camera's")
  check_eq(s:GetPosition().y, 5)
  s:SetConeAngle(60)
  s:SetHotSpotAngle(20)
  s:SetDropOff(0.5)
  s:SetNearPlaneDistance(0.5)
  s:SetFarPlaneDistance(50)
  check_eq(s:GetConeAngle(), 60)
  check_eq(s:GetHotSpotAngle(), 20)
  check_eq(s:GetDropOff(), 0.5)
  check_eq(s:GetNearPlaneDistance(), 0.5)
  check_eq(s:GetFarPlaneDistance(), 50)
  local vp = s:GetViewProjectionMatrix()
  local expected = s:GetProjectionMatrix() * s:GetViewMatrix()
  for r = 0, 3 do
    for c = 0, 3 do check_near(vp:Get(r, c), expected:Get(r, c), 1e-5) end
  end
  check_eq(tolua.type(s:GetFrustum()), "const VeFrustum")
  -- The copy stays as it was when the light moves.
  local before = vp:Get(0, 3)
  s:SetPosition(VePoint3(100, 5, 0))
  check_eq(vp:Get(0, 3), before, "a Lua-owned copy")
end)

test("ownership: the class call is collected, new is the script's", function()
  collect()
  local base = VeGetCurrentMemoryUsage()
  for i = 1, 50 do local light = VeDirectionalLight("owned " .. i) end
  collect()
  check_eq(VeGetCurrentMemoryUsage(), base, "collected lights are freed")
  local made = {}
  for i = 1, 50 do made[i] = VeDirectionalLight:new("made " .. i) end
  local kept = VeGetCurrentMemoryUsage()
  made = nil
  collect()
  check_eq(VeGetCurrentMemoryUsage(), kept, "lights of new are never collected")
  local light, name = VePointLight:new("mine")
  check_eq(name, "mine")
  light:delete()
  check_error("invalid 'self'", light.GetName, light)
  -- delete and then collection of a Lua-owned light frees it once.
  local owned = VePointLight:new_local("local")
  owned:delete()
  owned = nil
  collect()
  local t = VeObjectLightTable:new()
  t:delete()
  local v = VeLightVisualizer:new()
  v:delete()
end)

test("delete refuses what the script did not make", function()
  local light = lm:CreatePointLight("engine's") or lm:GetLightByName("engine's")
  check_error("argument #1", light.delete, light)
  check_eq(light:GetName(), "engine's", "the light still answers")
  check_error("argument #1", lm.delete, lm)
  check_eq(lm:GetLightByName("engine's"), light)
  local profiler = VeScriptProfiler:GetPtr()
  check_error("argument #1", profiler.delete, profiler)
  check_eq(profiler:IsProfiling(), false)
end)

test("controller handles: shared, and their copies freed when collected", function()
  local a, b = VePointLight("a"), VeSpotLight("b")
  b:SetController(CoreTestMakeController())
  check_eq(tolua.type(b:GetController()), "VeLightControllerPtr")
  collect()
  check_eq(CoreTestControllerCount(b), 1, "b holds its controller")
  a:SetController(b:GetController())
  check(CoreTestSameController(a, b), "the two lights share one controller")
  collect()
  check_eq(CoreTestControllerCount(b), 2, "held by the two lights only")
  local base = VeGetCurrentMemoryUsage()
  for _ = 1, 1000 do local copy = b:GetController() end
  collect()
  check_eq(VeGetCurrentMemoryUsage(), base, "a thousand copies collected")
  check_eq(CoreTestControllerCount(b), 2, "their counts released")
  a:SetController(VePointLight("empty"):GetController())
  check_eq(CoreTestControllerCount(b), 1)
end)

test("the object-light table", function()
  local t = VeObjectLightTable()
  local light = VePointLight("lit")
  t:AddActiveLightToObject(nil, light)
  t:AddActiveLightToObject(nil, light)
  check_eq(CoreTestLightsOf(t, nil), 2, "nil is the null object")
  t:Clear()
  check_eq(CoreTestLightsOf(t, nil), 0)
  t:AddActiveLightToObject(nil, light)
  light = nil
  collect()
  check_eq(CoreTestLightsOf(t, nil), 0, "a collected light leaves the table")
  local made = VeDirectionalLight:new("made")
  t:AddActiveLightToObject(nil, made)
  made:delete()
  check_eq(CoreTestLightsOf(t, nil), 0, "a deleted light leaves the table")
  check_error("argument #1", t.Clear, VePointLight("not a table"))
end)

test("the light visualizer draws from Lua", function()
  -- The effect manager's default effect, as the engine loads it.
  local dir = test_tmpdir()
  os.execute("mkdir -p '" .. dir .. "/Global'")
  local file = assert(io.open(dir .. "/Global/gDefault.vefx", "w"))
  file:write("Texture2D gDefaultTexture <>\n",
             "Sampler DEFAULT_SAMPLER { Texture = gDefaultTexture Filter = MIN_MAG_MIP_POINT }\n",
             "Technique DEFAULT_TECHNIQUE { Pass DEFAULT_PASS { CullMode = NONE ZEnable = false } }\n")
  file:close()
  local em = VeEffectManager:GetRef()
  em:AddSearchPath(dir .. "/")
  local default = em:LoadEffect("Global/gDefault.vefx", VeEffectManager.LOAD_DEFAULT_EFFECT)
  check(em:SetDefaultEffect(default))
  check(CoreTestStartDrawing(), "the visualizer's effect loads")
  local v = VeLightVisualizer()
  local p = VePointLight("drawn")
  p:SetPosition(VePoint3(0, 0, -5))
  CoreTestStartCallLog()
  v:DrawLight(p)
  check_eq(CoreTestCountCalls("ID3D10Device::DrawIndexed"), 1, "one draw")
  check_eq(CoreTestLastCall("ID3D10Device::IASetPrimitiveTopology"),
           "ID3D10Device::IASetPrimitiveTopology(2)", "a line list (the layer's D3D10 value)")
  CoreTestStartCallLog()
  v:DrawLight(nil)
  v:DrawLight(VeDirectionalLight("not drawn"))
  check_eq(CoreTestCountCalls("ID3D10Device::DrawIndexed"), 0, "nothing drawn")
  v, p, em, default = nil, nil, nil, nil
  collect()
  CoreTestStopDrawing()
end)

test("the script profiler is the engine's one", function()
  local p = VeScriptProfiler:GetPtr()
  check(VeScriptProfiler:GetRef() == p, "GetRef and GetPtr give one object")
  check_eq(tolua.type(p), "VeScriptProfiler")
  check_error("argument #1", p.delete, p)
  check_error("argument #2", p.IsProfiling, p, 1)
end)

test("ShutDown ends the manager; its lights and old value read as missing", function()
  local old = VeLightManager:GetPtr()
  local light = old:CreatePointLight("doomed") or old:GetLightByName("doomed")
  local colour = light:GetColor()
  VeLightManager:ShutDown()
  check_error("invalid 'self'", light.GetName, light)
  check_error("invalid 'self'", old.GetNumLights, old)
  check_error("invalid 'self'", colour.Length, colour)
  local fresh = VeLightManager:GetPtr()
  check_eq(fresh:GetNumLights(), 0, "a new, empty manager")
  lm = fresh
end)

test("fonts: the factories, their results and the text", function()
  check(CoreTestStartFonts(), "a font archive and a target")
  local system, face = VeFont:CreateSystemFont("Arial", 15, nil, nil)
  check_eq(CoreTestFontKind(system), "system")
  check_eq(face, "Arial")
  local results = { VeFont:CreateCustomFont("luafont.vef2", 15) }
  check_eq(#results, 2)
  check_eq(CoreTestFontKind(results[1]), "custom")
  check_eq(results[2], "luafont.vef2")
  results[1]:delete()
  results = { VeFont:CreateCustomFont("luafont.vef2", 15, "Global/gCustomFont.vefx") }
  check_eq(#results, 3)
  check_eq(results[3], "Global/gCustomFont.vefx")
  local font = results[1]
  local missing, name = VeFont:CreateCustomFont("nothing here.vef2", 12)
  check_eq(missing, nil)
  check_eq(name, "nothing here.vef2")
  check_eq(VeFont:AddSearchPath("no such dir"), "no such dir")

  CoreTestStartCallLog()
  local ok, text = font:RenderTextCentered(0.5, "x")
  check_eq(ok, true)
  check_eq(text, "x")
  check_eq(CoreTestCountCalls("ID3D10Device::DrawIndexed"), 1)
  local c = CoreTestFontColor(font)
  check_eq(c.x + c.y + c.z + c.w, 4, "white")
  ok, text = font:RenderText(1, 2, 3, 4, "yz", VeVector4(0, 1, 0, 1))
  check_eq(ok, true)
  check_eq(text, "yz")
  c = CoreTestFontColor(font)
  check_eq(c.x + c.z, 0, "the colour given")
  check_eq(select("#", font:RenderText(1, 2, 3, 4, "w")), 2)
  check_eq(CoreTestFontColor(font).x, 1, "white again")
  check_eq(CoreTestCountCalls("ID3D10Device::DrawIndexed"), 3)

  -- The base answers false with its message.
  local bare = VeFont()
  check_eq(CoreTestFontKind(bare), "base")
  ok, text = bare:RenderTextCentered(0.5, "q")
  check_eq(ok, false)
  check_eq(text, "q")

  -- A factory's font: delete frees it once; handed to the collector, the
  -- collector frees it once.
  font:delete()
  check_error("invalid 'self'", font.RenderText, font, 0, 0, 0, 0, "x")
  local owned = VeFont:CreateCustomFont("luafont.vef2", 20)
  check_eq(tolua.takeownership(owned), true)
  owned = nil
  system:delete()
  bare = nil
  collect()
  CoreTestStopFonts()
  CoreTestStopDrawing()
end)

test("the log displayer", function()
  check(CoreTestStartFonts(), "a font archive and a target")
  local listeners = CoreTestLogListenerCount()
  local timer = Velko and Velko.engineTimer or VeTimer(VeClock())
  local d = VeLogDisplayer(timer)
  check_eq(tolua.type(d), "VeLogDisplayer")
  check_eq(CoreTestLogListenerCount(), listeners + 1)
  check_eq(d:GetDisplayDuration(), 5)
  d:SetDisplayDuration(2)
  check_eq(d:GetDisplayDuration(), 2)
  check_error("argument #3", d.LogMessage, d, "x", nil)
  CoreTestStartCallLog()
  CoreTestLog("a line for the displayer")
  d:Display()
  check_eq(CoreTestCountCalls("ID3D10Device::DrawIndexed"), 1, "the line drawn")
  d = nil
  collect()
  check_eq(CoreTestLogListenerCount(), listeners, "collected: no longer listening")
  CoreTestLog("a line after")
  local made = VeLogDisplayer:new(timer)
  made:delete()
  check_eq(CoreTestLogListenerCount(), listeners)
  collect()
  CoreTestStopFonts()
  CoreTestStopDrawing()
end)

test("camera controllers: bases, listeners, SetDestination forms, setters, ownership", function()
  local camera = VeCamera()
  local manual = VeManualCameraController()
  VeCameraController.SetCamera(manual, camera)
  check(manual:GetCamera() == camera, "the base class's methods on a manual controller")
  local arc = VeAnimArcBallCameraController()
  arc:SetCamera(camera)
  arc:SetRotationSpeed(1200)
  arc:SetTranslationSpeed(1000)
  VeManualCameraController.FreezeCamera(arc)
  check_eq(tolua.type(arc), "VeAnimArcBallCameraController")

  -- The input-listener part reaches the window manager's listeners.
  local wm = VeWindowManager:GetPtr()
  local listener = manual.__VeInputListener__
  check_eq(tolua.type(listener), "VeInputListener")
  wm:AddInputListener(listener)
  check_eq(CoreTestDispatchKey(VeKeyEvent.KEY_UP), true, "the controller took the key")
  manual:delete()
  listener = nil
  check_eq(CoreTestDispatchKey(VeKeyEvent.KEY_UP), false, "a deleted controller is not called")

  -- The pitch-and-yaw form takes numeric strings; the vector form vectors.
  arc:Update(0)
  check_eq(arc:SetDestination(VePoint3(0, 0, 0), "30", "10"), true)
  for i = 1, 20 do arc:Update(i * 0.05) end
  local pitch, yaw = CoreTestPitchYaw(camera, 0, 0)
  check_near(pitch, 30, 1e-2)
  check_near(yaw, 10, 1e-2)
  local target = VeCamera()
  target:SetOrientation(VeVector3(0, 0, 1), VeVector3(0, 1, 0), VeVector3(-1, 0, 0))
  check_eq(arc:SetDestination(VePoint3(0, 0, 0), target:GetDirection(), target:GetUpVector(),
                              target:GetRightVector()), true)
  for i = 21, 60 do arc:Update(i * 0.05) end
  pitch, yaw = CoreTestPitchYaw(camera, 0, 0)
  check_near(pitch, 0, 1e-2)
  check_near(math.abs(yaw), 180, 1e-2)
  check_error("error in function 'SetDestination'", arc.SetDestination, arc, VePoint3(0, 0, 0), "x", 1)
  check_error("argument #2", arc.SetLookAt, arc, nil)
  arc:SetLookAt(VeVector3(1, 2, 3))

  -- Setters answer whether they took the value.
  check_eq(arc:SetYawMin(-200), false)
  check_eq(arc:SetYawMin(185), true)
  check_eq(arc:SetYawMax(185), false)
  check_eq(arc:SetRadiusMin(0.000001), false)
  check_eq(arc:SetPitchMax(90), true)

  -- The class call is the collector's, new the script's.
  collect()
  local base = VeGetCurrentMemoryUsage()
  for _ = 1, 20 do local c = VeArcBallCameraController() end
  collect()
  check_eq(VeGetCurrentMemoryUsage(), base, "collected controllers are freed")
  local made = {}
  for i = 1, 20 do made[i] = VeManualCameraController:new() end
  local kept = VeGetCurrentMemoryUsage()
  made = nil
  collect()
  check_eq(VeGetCurrentMemoryUsage(), kept, "controllers of new are never collected")

  -- A spot-light controller forgets a light that is collected.
  local follower = VeSpotLightCameraController(VeSpotLight("followed"))
  follower:SetCamera(camera)
  collect()
  check_eq(follower:GetSpotLight(), nil)
  follower:Update(1)
  local spot = VeSpotLight("kept")
  local keeper = VeSpotLightCameraController(spot)
  check(keeper:GetSpotLight() == spot)
  keeper:Update(2)
  check_eq(VeSpotLightCameraController(nil):GetSpotLight(), nil)
end)
