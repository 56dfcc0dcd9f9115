-- The objects package, opened in the engine's order after math, window,
-- effects, render and GPU: registration, the table forms of the drawing
-- interfaces, cameras and controllers, curves and sets, skeletons and the
-- object manager, with the refusals that keep engine memory safe.

check(GPUTestOpenDevice(), "a device on the windowless context")
local Curve = VeCountedPtr_VeAnimationCurve_
local KC = VeKeyframeCurve
local C = VeAnimationCurve

-- A handle on a new keyframe curve of the type with keys {time, value}.
local function curve(type, keys, mode)
  local c = KC(type, mode or KC.LINEAR)
  for _, k in ipairs(keys or {}) do c:AddKey(k[1], k[2]) end
  return Curve(c), c
end

test("registration: the constant, bases, the GPU names", function()
  check_eq(_G["0"], 0)
  local o = ObjectsTestObject("reg")
  check_eq(tolua.type(o), "VeObject")
  -- A method of the drawable interface answers through the object's base.
  check_eq(rawget(VeObject, "DrawIndexedTessellated"), nil, "not VeObject's own")
  check_eq(o:DrawIndexedTessellated("T", 3), false)
  check_eq(ObjectsTestCalls(), "reg.DrawIndexedTessellated(T,3)\n")
  local listener = o.__VeEffectReloadListener__
  check_eq(tolua.type(listener), "VeEffectReloadListener")
  check(VeObjectManager.new == nil and VeObjectManager.delete == nil, "the manager is not the script's")
  check(VeCameraController.new == nil, "the controller base is abstract")
  -- The GPU package's classes keep their members.
  local vb = VeGPUResourceManager:GetPtr():CreateResourceVertex(VeGPUResource.GPU_RESOURCE_STATIC, 12, 3,
                                                                VeCountedPtr_VeMemoryBuffer_:Null(),
                                                                VeGPUResource.BIND_VERTEX_BUFFER)
  check_eq(vb:get():GetNumVertices(), 3)
  check_eq(vb:get():IsVertexBuffer(), true, "a base of the GPU package")
  check(rawget(VeGPUVertexBuffer, "GetNumVertices") ~= nil, "members kept")
  ObjectsTestDestroy(o)
  vb = nil
  collect()
end)

test("table forms: names tested before anything is made", function()
  local o = ObjectsTestObject("t")
  check_eq(o:Draw(2, { "A", "B" }), true)
  check_eq(o:Draw(1, { 7 }), true)
  check_eq(ObjectsTestCalls(), "t.Draw(2:A,B)\nt.Draw(1:7)\n")
  check_eq(o:HasMatchingTechnique(2, { "A", "B" }), true)
  check_eq(ObjectsTestCalls(), "t.HasMatchingTechnique(2:A,B)\n")
  -- Too few names: the string form takes the number but not the table, and
  -- the no-argument form reports argument 2.
  check_error("argument #2 is 'number'; '[no object]' expected.", o.Draw, o, 2, { "A" })
  for _, bad in ipairs({ args(-1, {}), args(1e9, {}), args(3, { "A", nil, "C" }), args(1, { {} }),
                         args(2^32 + 1, {}) }) do
    check_error("argument #2 is 'number'; '[no object]' expected.", o.Draw, o, unpack(bad, 1, bad.n))
    check_error("error in function 'HasMatchingTechnique'.", o.HasMatchingTechnique, o, unpack(bad, 1, bad.n))
  end
  check_eq(ObjectsTestCalls(), "", "nothing reached the object")
  -- Through the drawable interface and the stream-output one.
  check_eq(o:Draw(0, {}), false)
  check_eq(o:Draw("Tech"), true, "the string form")
  local auto = ObjectsTestAutoDrawable()
  auto:DrawAuto("S")
  auto:DrawAuto(3, "S")
  check_eq(ObjectsTestCalls(), "t.Draw(0:)\nt.Draw(Tech)\nauto.DrawAuto(S)\nauto.DrawAuto(3,S)\n")
  check_eq(select(2, o:Draw("T")), "T", "the string is returned again")
  ObjectsTestCalls()
  ObjectsTestDestroy(o)
end)

test("objects: names, properties, volumes and the object type", function()
  local o = ObjectsTestObject("props", 2)
  check_eq(o:GetName(), "props")
  check_eq(o:AddProperty("Glow"), "Glow")
  local has, name = o:HasProperty("Glow")
  check_eq(has, true); check_eq(name, "Glow")
  check_eq(o:HasProperty("glow"), false)
  check_eq(tolua.type(o:GetProperties()), "const VeStringArray")
  check_near(o:GetBoundingSphere():GetRadius(), 1)
  check_near(o:GetBoundingBox():GetMaxCorner().x, 0.5)
  check_eq(o:IntersectsFrustum(VeFrustum()), true)
  local t = o:GetObjectType()
  check_eq(type(t), "userdata", "an object, not a number")
  check_eq(tolua.type(t), "VeObjectType")
  check_eq(VeObjectType, nil, "no class table")
  for _ = 1, 1000 do o:GetObjectType() end
  check_eq(o:UpdateObject(4), true)
  ObjectsTestCalls()
  ObjectsTestDestroy(o)
  collect()
end)

test("cameras: frustum forms, copies and views, refusals", function()
  local cam = VeCamera()
  cam:SetFrustum(-1, 2, -3, 4, 5, 60)
  local l, r, b, t, n, f = cam:GetFrustum(0, 0, 0, 0, 0, 0)
  check_eq(l, -1); check_eq(r, 2); check_eq(b, -3); check_eq(t, 4); check_eq(n, 5); check_eq(f, 60)
  check_eq(tolua.type(cam:GetFrustum()), "const VeFrustum")
  check_error("error in function 'GetFrustum'.", cam.GetFrustum, cam, 1)
  local vp, view = cam:GetViewProjectionMatrix(), cam:GetViewMatrix()
  local before = vp:Get(0, 3)
  cam:SetPosition(VePoint3(5, 0, 0))
  check_eq(vp:Get(0, 3), before, "the copy keeps its value")
  check_near(view:Get(0, 3), -5, 1e-5, "the view follows the camera")
  cam:SetOrientation(VeQuat(0, 0, 0, 1))
  cam:SetOrientation(VeVector3(0, 0, -1), VeVector3(0, 1, 0), VeVector3(1, 0, 0))
  GPUTestStartLog()
  local position = cam:GetPosition().x
  cam:SetCubemapCamera(-1, VePoint3(0, 0, 0), 1, 10)
  cam:SetCubemapCamera(6, VePoint3(0, 0, 0), 1, 10)
  check(string.find(GPUTestLog(), "Invalid cube map face 4294967295: faces are 0 to 5", 1, true), "-1 refused")
  check(string.find(GPUTestLog(), "Invalid cube map face 6", 1, true), "6 refused")
  check_eq(cam:GetPosition().x, position, "nothing changed")
  check_error("argument #2 is 'nil'", cam.SetPosition, cam, nil)
  -- new: the script's to delete; the class call: Lua's.
  local made = VeCamera:new()
  made:delete()
  check_error("invalid 'self' in function 'GetFOV'", made.GetFOV, made)
  check_error("error in function 'delete'.", cam.delete, VeCameraManager:GetPtr():CreateCamera("Kept"))
  VeCameraManager:ShutDown()
end)

test("camera manager: cameras it owns, the active camera, shut-down", function()
  local cm = VeCameraManager:GetPtr()
  check_eq(VeCameraManager:GetRef(), cm)
  local main, name = cm:CreateCamera("Main")
  check_eq(name, "Main")
  check_eq(cm:GetCameraByName("Main"), main)
  check_eq(cm:GetCameraName(main), "Main")
  check_error("error in function 'delete'.", main.delete, main)
  check_error("error in function 'delete'.", cm.delete, cm)
  cm:SetActiveCamera(main)
  check_eq(cm:GetActiveCamera(), main)
  cm:SetActiveCamera(nil)
  check_eq(cm:GetActiveCamera(), nil)
  cm:DestroyCamera(main)
  check_error("invalid 'self' in function 'GetFOV'", main.GetFOV, main)
  VeCameraManager:ShutDown()
  check_error("invalid 'self' in function 'CreateCamera'", cm.CreateCamera, cm, "x")
end)

test("fly-path controllers: the class call, looping, cameras that die", function()
  local pos = curve(C.VECTOR3, { { 0, VeVector3(0, 0, 0) }, { 10, VeVector3(10, 0, 0) } })
  local none = Curve:Null()
  local looping = VeFlypathCameraController(pos, none, none, none, none, none, none, none, none)
  local once = VeFlypathCameraController(pos, none, none, none, none, none, none, none, none, false)
  check_eq(looping:GetFlypathLength(), 10)
  check_eq(looping:GetPositionCurve():get():GetAnimationLength(), 10)
  check_eq(looping:GetOrientationCurve():get(), nil)
  local cam = VeCamera()
  looping:SetCamera(cam)
  looping:Update(12)
  check_near(cam:GetPosition().x, 2)
  once:SetCamera(cam)
  once:Update(12)
  check_near(cam:GetPosition().x, 10)
  check_eq(once:DoesCameraCut(0, 10), false)
  once:SetAnimationSpeed(2)
  once:Update(3)
  check_near(cam:GetPosition().x, 6)
  check_error("argument #2 is 'nil'", VeFlypathCameraController, nil, none, none, none, none, none, none, none, none)

  -- A script's camera collected under the controller.
  looping:SetCamera(VeCamera())
  collect()
  check_eq(looping:GetCamera(), nil)
  looping:Update(3)
  -- A manager's camera destroyed under it.
  local cm = VeCameraManager:GetPtr()
  local managed = cm:CreateCamera("Driven")
  looping:SetCamera(managed)
  cm:DestroyCamera(managed)
  check_eq(looping:GetCamera(), nil)
  looping:Update(3)
  VeCameraManager:ShutDown()
end)

test("curves: key forms, table forms, gradients and defaults", function()
  local def = KC()
  check_eq(def:GetDataType(), C.FLOAT)
  check_eq(def:GetInterpolationMode(), KC.LINEAR)
  check_eq(def:GetCurveClass(), C.KEYFRAME_CURVE)
  -- An INT key through the number form stores the float's bits.
  local _, ints = curve(C.INT, { { 0, 1.5 } })
  local buffer = VeMemoryBuffer:Allocate(16)
  local block = buffer:GetData()
  ints:GetKeyValueRaw(0, block)
  check_eq(buffer:GetUINT32(0, 0), 0x3FC00000, "the bits of 1.5")
  -- An integer key from a memory buffer's block reads back as that integer.
  buffer:SetINT32(0, 0, -7)
  ints:AddKey(1, block)
  check_eq(ints:GetKeyValueInt(1, 0), -7)
  -- Table forms.
  local h, v3 = curve(C.VECTOR3_INT)
  buffer:SetINT32(0, 0, 4); buffer:SetINT32(0, 1, 5); buffer:SetINT32(0, 2, 6)
  v3:AddKey(0, block)
  local out = { 0, 0, 0 }
  check_eq(v3:GetValueVec3Int(0, out), nil, "nothing returned")
  check_eq(out[1], 4); check_eq(out[2], 5); check_eq(out[3], 6)
  check_error("error in function 'GetValueVec3Int'.", v3.GetValueVec3Int, v3, 0, { 1, 2 })
  local bools = KC(C.VECTOR2_BOOL)
  buffer:SetUINT8(0, 0, 1); buffer:SetUINT8(0, 1, 0)
  bools:AddKey(0, block)
  local flags = { nil, true }
  bools:GetValueVec2Bool(0, flags)
  check_eq(flags[1], true); check_eq(flags[2], false)
  -- Gradients, scale 1 by default.
  local _, f = curve(C.FLOAT, { { 0, 0 }, { 2, 4 } })
  check_near(f:GetGradientFloat(1, 0), 2)
  check_near(f:GetGradientFloat(1, 0, 3), 6)
  check_eq(f:GetValueFloat(1, 0), 2)
  local cut, at = f:HasCutAtTime(1, 0)
  check_eq(cut, false)
  f:AddKey(2, 9)
  cut, at = f:HasCutAtTime(2, 0)
  check_eq(cut, true); check_eq(at, 1)
  check_eq(f:GetCutTypeAtKey(2), KC.RIGHT_CUT_KEY)
  check_eq(f:Equals(Curve:Null()), false)
  buffer:delete()
end)

test("curves: key blocks and the raw forms' refusals", function()
  local _, f = curve(C.FLOAT, { { 0, 2.5 } })
  local block = f:GetKeyData(0)
  check_eq(type(block), "userdata")
  local p = VeEffectParameter(VeEffectParameter.FLOAT)
  p:SetRawValue(block, 4)
  local reader = KC(C.FLOAT)
  reader:AddKey(0, p:GetValuePtr())
  check_eq(reader:GetKeyValueFloat(0, 0), 2.5, "the parameter took the key's value")
  local out = VeMemoryBuffer:Allocate(4)
  f:GetKeyValueRaw(0, out:GetData())
  check_eq(out:GetFloat32(0, 0), 2.5)
  local _, g = curve(C.FLOAT, { { 0, 1 } })
  g:AddKey(1, block)
  check_eq(g:GetKeyValueFloat(1, 0), 2.5, "a key's block as the source of another curve")
  -- Growing the curve moves its values: the block is stale from then on.
  for i = 1, 40 do f:AddKey(i, i) end
  check_error("error in function 'AddKey'.", g.AddKey, g, 2, block)
  check_error("error in function 'SetRawValue'.", p.SetRawValue, p, block, 4)
  check_eq(f:GetKeyData(99), nil, "an index out of range")
  -- A small object for a large value, unknown memory, too small forms.
  local _, m = curve(C.MATRIX)
  local v = VeVector3(1, 2, 3)
  check_error("error in function 'AddKey'.", m.AddKey, m, 0, v)
  check_error("error in function 'AddKey'.", m.AddKey, m, 0, "text")
  check_eq(m:GetNumKeys(), 0)
  m:AddKey(0, VeMatrix4())
  check_error("error in function 'GetKeyValueRaw'.", m.GetKeyValueRaw, m, 0, v)
  check_eq(v.x, 1, "nothing copied")
  local _, v3 = curve(C.VECTOR3)
  check_error("error in function 'AddKey'.", v3.AddKey, v3, 0, 5)
  local _, b2 = curve(C.VECTOR2_BOOL)
  check_error("error in function 'AddKey'.", b2.AddKey, b2, 0, true)
  check_eq(v3:GetNumKeys() + b2:GetNumKeys(), 0, "no key added")
  v3:AddKey(0, v)
  local into = VeVector3(0, 0, 0)
  v3:GetKeyValueRaw(0, into)
  check_eq(into.y, 2)
  check_error("error in function 'GetKeyValueRaw'.", v3.GetKeyValueRaw, v3, 0, VeVector3.UNIT_X)
  out:delete()
end)

test("animation sets: packed saves, loads, names", function()
  local dir = test_tmpdir()
  local set = VeAnimationSet()
  local h = curve(C.FLOAT, { { 0, 1 }, { 3, 2 } })
  check_eq(set:AddCurve("a", h), true)
  check_eq(set:GetNumCurves(), 1)
  local ok, file = set:SaveToFile(dir .. "/set.zip")
  check_eq(ok, true); check_eq(file, dir .. "/set.zip")
  check(string.find(ObjectsTestZipMembers(dir .. "/set.zip"), "PackedAnimation", 1, true), "the packed member")
  local loaded = VeAnimationSet:CreateFromFile(dir .. "/set.zip")
  check(loaded ~= nil, "loaded")
  check_eq(loaded:GetCurve("a"):get():Equals(h), true)
  check_near(loaded:GetMaxAnimationLength(), 3)
  local names = loaded:GetAllCurveNames()
  check_eq(tolua.type(names), "VeStringList")
  for _ = 1, 1000 do loaded:GetAllCurveNames() end
  collect()
  check(loaded ~= nil, "a set made by CreateFromFile is not collected")
  loaded:delete()
  check_error("invalid 'self'", loaded.GetNumCurves, loaded)
end)

test("skeletons: bones handed over once, lookups, files", function()
  local sk = VeSkeleton()
  local bone = VeBone("root", VeMatrix4())
  check_eq(sk:AddBone(bone, ""), "")
  collect()
  check_eq(bone:GetName(), "root", "borrowed from the skeleton now")
  check_error("error in function 'AddBone'.", sk.AddBone, sk, bone, "")
  check_eq(bone.delete, nil, "bones have no delete")
  -- A bone whose Lua value goes at once: the skeleton alone frees it.
  sk:AddBone(VeBone("temporary", VeMatrix4()), "")
  collect()
  local child = VeBone:new("child", VeMatrix4())
  sk:AddBone(child, "root")
  check_eq(sk:GetNumBones(), 3)
  check_eq(sk:GetBoneByName("child"):GetParent():GetName(), "root")
  check_eq(sk:GetBoneByIndex(3), nil)
  check_eq(sk:GetBoneByIndex(-1), nil)
  check_error("error in function 'AddBone'.", sk.AddBone, sk, sk:GetBoneByIndex(0), "")
  check_error("error in function 'ConstructFromFile'.", VeSkeleton.ConstructFromFile, VeSkeleton, nil)
  check_error("error in function 'SaveToFile'.", sk.SaveToFile, sk, nil)
  sk:delete()
  check_error("invalid 'self'", bone.GetName, bone)
  check_error("invalid 'self'", child.GetName, child)
end)

test("the object manager: draw tracking and shut-down", function()
  local om = VeObjectManager:GetPtr()
  check_eq(VeObjectManager:GetRef(), om)
  local o = ObjectsTestObject("Tracked")
  ObjectsTestBlockDraws(true)
  GPUTestStartLog()
  om:StartDrawTracking()
  om:EndDrawTracking()
  check_eq(GPUTestLog(), "", "nothing drawn, nothing logged")
  om:StartDrawTracking()
  o:Draw()
  om:EndDrawTracking()
  local log = GPUTestLog()
  check(string.find(log, "Objects Drawn:   ( DrawIndexed:DrawNonIndexed\tPoints:Lines:Triangles )", 1, true), log)
  check(string.find(log, "Tracked\t: 0:1\t0:0:1", 1, true), log)
  ObjectsTestBlockDraws(false)
  ObjectsTestCalls()
  ObjectsTestDestroy(o)
  VeObjectManager:ShutDown()
  check_error("invalid 'self' in function 'StartDrawTracking'", om.StartDrawTracking, om)
end)

-- Drawing: the debug shapes' effect beside this test, a camera looking at the
-- origin from (0, 0, 1.5), and a 32 x 32 target read back.
local em = VeEffectManager:GetPtr()
local gm = VeGPUResourceManager:GetPtr()
local rm = VeRenderManager:GetPtr()
local R = VeGPUResource
Velko = { EM = em }

local function target(size)
  local t = gm:CreateTexture2DArray(R.GPU_RESOURCE_DYNAMIC, R.BIND_RENDER_TARGET + R.BIND_SHADER_RESOURCE, 0,
                                    VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture.MIP_NONE, 1, size, size, 1, 1, 0)
  local d = VeGPUResourceDescription()
  d.Texture2D.nMipLevels = 1
  d.Texture2D.nArraySize = 1
  local view = t:get():GetRenderableView(VeGPUResourceViewDescription(VE_RENDERABLE_VIEW, VE_FORMAT_R8G8B8A8_UNORM,
                                                                      R.GPU_RESOURCE_TEXTURE_2D_ARRAY, d))
  return t, view
end

-- Draws with fn into a cleared target; the pixels that are lit, those that
-- are white and those that are red.
local function drawn(fn)
  local t, view = target(32)
  rm:SetRenderTargets(1, { view }, VeCountedPtr_VeGPUDepthStencilResourceView_:Null())
  rm:SetClearColor(VeVector4(0, 0, 0, 0))
  rm:Clear(true, false, false)
  fn()
  local image = t:get():ReadMipLevel(0, 0):get()
  local lit, white, red = 0, 0, 0
  for y = 0, 31 do
    for x = 0, 31 do
      local r, g, b = image:Pixel(x, y, 0), image:Pixel(x, y, 1), image:Pixel(x, y, 2)
      if r + g + b > 0.1 then lit = lit + 1 end
      if r > 0.9 and g > 0.9 and b > 0.9 then white = white + 1 end
      if r > 0.9 and g < 0.1 and b < 0.1 then red = red + 1 end
    end
  end
  rm:SetRenderTargets(0, {}, VeCountedPtr_VeGPUDepthStencilResourceView_:Null())
  return lit, white, red
end

test("boxes, spheres and quads draw and keep to their one name", function()
  em:AddSearchPath(SCRIPT_DIR .. "/../../demo/Effects/")
  em:AddSearchPath(SCRIPT_DIR .. "/../lua/effects/")
  check_eq(em:SetDefaultEffect((em:LoadEffect("Global/gDefault.vefx", VeEffectManager.LOAD_DEFAULT_EFFECT))), true)
  local cm = VeCameraManager:GetPtr()
  cm:Initialize()
  local eye = cm:CreateCamera("Eye")
  eye:SetPosition(VePoint3(0, 0, 1.5))
  eye:SetFrustum(90, 1, 0.1, 100)
  cm:SetActiveCamera(eye)

  local box = VeBox()
  check_eq(tolua.type(box.__VeEffectReloadListener__), "VeEffectReloadListener")
  local shaded = drawn(function() check_eq(box:Draw(), true) end)
  local flat = drawn(function() check_eq(box:Draw("WireFrame"), true) end)
  check(shaded > 100, "the shaded box fills the middle: " .. shaded)
  check(flat > 100, "the flat technique too: " .. flat)
  box:EnableWireFrame(true)
  local edges = drawn(function() check_eq(box:Draw(), true) end)
  check(edges > 0 and edges < shaded, "in wire-frame mode only its edges: " .. edges)
  box:EnableWireFrame(false)
  -- The number-and-name forms pass one name whatever the count.
  GPUTestStartLog()
  local ok, name = box:Draw(5, "NdotV")
  check_eq(ok, false); check_eq(name, "NdotV")
  local has, property = box:HasMatchingTechnique(3, "NdotV")
  check_eq(type(has), "boolean"); check_eq(property, "NdotV")
  check_eq(box:HasMatchingTechnique(0, "NdotV"), false, "no properties, no match")
  -- Lua's order (minimum, maximum, transform): the transform applies last.
  local move = VeMatrix4(VeMatrix4.IDENTITY)
  move:MakeTranslation(10, 0, 0)
  box:SetBoundingBoxTransform(VePoint3(0, 0, 0), VePoint3(2, 4, 2), move)
  check_near(box:GetModelToWorldTransform():Get(0, 3), 11, 1e-5, "moved, then the box's centre")
  check_near(box:GetModelToWorldTransform():Get(1, 1), 4, 1e-5, "scaled by the extent")
  -- A box drawn while a scene object is current is booked to that object.
  local om = VeObjectManager:GetPtr()
  local holder = ObjectsTestObject("Holder")
  GPUTestStartLog()
  om:StartDrawTracking()
  ObjectsTestSetCurrent(holder)
  drawn(function() box:Draw() end)
  ObjectsTestSetCurrent(nil)
  om:EndDrawTracking()
  check(string.find(GPUTestLog(), "Holder\t: 1:0\t0:0:12", 1, true), GPUTestLog())
  ObjectsTestDestroy(holder)
  VeObjectManager:ShutDown()
  box:SetColor(VeVector3(1, 0, 0))
  check_eq(box:GetColor().y, 0)
  box:EnableWireFrame(true)
  check_eq(box:IsWireFrameEnabled(), true)

  local sphere = VeSphere()
  sphere:SetBoundingSphereTransform(VePoint3(0, 0, 0), 0.5)
  local round = drawn(function() check_eq(sphere:Draw(), true) end)
  check(round > 20, "the sphere shows: " .. round)
  check_eq(type(sphere:HasMatchingTechnique(1, "WireFrame")), "boolean")
  sphere:delete()
  box:delete()

  -- The visualizer: white without a colour, the colour given otherwise.
  local visualizer = VeBoundingVolumeVisualizer()
  local bounds = VeBoundingBox(VePoint3(-0.5, -0.5, -0.5), VePoint3(0.5, 0.5, 0.5))
  local _, white, red = drawn(function() visualizer:DrawBoundingBox(bounds) end)
  check(white > 0 and red == 0, "white lines: " .. white)
  _, white, red = drawn(function() visualizer:DrawBoundingBox(bounds, VeVector3(1, 0, 0)) end)
  check(red > 0 and white == 0, "red lines: " .. red)
  check(drawn(function() visualizer:DrawTransformedBoundingBox(bounds, VeMatrix4.IDENTITY) end) > 0, "transformed")
  check(drawn(function() visualizer:DrawBoundingSphere(VeBoundingSphere(VePoint3(0, 0, 0), 0.5)) end) > 0,
        "sphere")
  -- A scene object's bounding volumes through the default body.
  local o = ObjectsTestObject("bounded")
  check(drawn(function() o:DrawBoundingVolumes(visualizer) end) > 0, "the object's box")
  ObjectsTestDestroy(o)
  visualizer:delete()

  -- A quad whose effect is not a quad effect.
  GPUTestStartLog()
  local quad, file = VeQuad:CreateQuad("Global/gSimple.vefx")
  check_eq(quad, nil)
  check_eq(file, "Global/gSimple.vefx")
  check(GPUTestLog() ~= "", "the quad's refusal is logged")
  VeCameraManager:ShutDown()
  -- Nothing keeps an effect at exit.
  em:SetDefaultEffect(VeCountedPtr_VeEffect_())
  Velko = nil
  collect()
  ObjectsTestShutDownEffects()
end)
