-- The util package: clocks, timers, time sources, frusta, bounding volumes,
-- memory buffers, images, files and spherical-harmonic vectors; their
-- overloads, ownership, argument errors and the checks that keep a script
-- from reaching memory it does not hold.

local function check_point(p, x, y, z, what)
  check_near(p.x, x, 1e-6, (what or "point") .. ".x")
  check_near(p.y, y, 1e-6, (what or "point") .. ".y")
  check_near(p.z, z, 1e-6, (what or "point") .. ".z")
end

-- True while Lua still holds the object somewhere (a weak table does not count).
local function survives(make_holder)
  local weak = setmetatable({}, { __mode = "v" })
  local holder = make_holder(weak)
  collectgarbage()
  collectgarbage()
  return weak[1] ~= nil, holder
end

local function tmpfile(name)
  return test_tmpdir() .. "/" .. name
end

test("classes, bases and constants", function()
  local cases = {
    { VeFrustum.INSIDE, 0 }, { VeFrustum.OUTSIDE, 1 }, { VeFrustum.STRADDLE, 2 },
    { VeFrustum.LEFT, 0 }, { VeFrustum.RIGHT, 1 }, { VeFrustum.TOP, 2 },
    { VeFrustum.BOTTOM, 3 }, { VeFrustum.HITHER, 4 }, { VeFrustum.YON, 5 },
    { VeBoundingVolume.SPHERE, 0 }, { VeBoundingVolume.BOX, 1 },
    { VE_IMAGE_PNG, 0 }, { VE_IMAGE_SAVEALPHA, 0 }, { VeSHVector.MAX_ORDER, 6 },
  }
  for i, c in ipairs(cases) do check_eq(c[1], c[2], "constant " .. i) end
  check_error("invalid 'self' in accessing variable '__VeObserver__'", function() return VeTimer.__VeObserver__ end)
  -- Members of a base class reach the derived objects.
  local sphere = VeBoundingSphere()
  check_eq(sphere:GetType(), VeBoundingVolume.SPHERE)
  check_eq(VeBoundingBox():GetType(), VeBoundingVolume.BOX)
  check(rawequal(sphere.delete, VeBoundingVolume.delete), "the sphere uses the base's delete")
  check(not rawequal(VeBoundingBox().delete, VeBoundingVolume.delete), "the box has its own delete")
  for _, class in ipairs({ VeFrustum, VeSHVector, VeImageSaver, VeRealTimeSource }) do
    check_eq(rawget(class, "delete"), nil, "no delete")
  end
  check_eq(tolua.type(VeClock()), "VeClock")
  check_eq(tolua.type(VeTimer(VeClock()).__VeObserver__), "VeObserver")
end)

test("clock: steps, smoothing, filtering and its argument errors", function()
  local clock = VeClock()
  clock:FrameStep()
  -- A clock without a source has raw durations of 0: the history 0.03, 0, 0.
  check_near(clock:GetFrameDuration(), 0.01, 1e-12, "smoothed duration")
  check_near(clock:GetTime(), 0.01, 1e-12, "time")
  check_eq(clock:GetPreviousTime(), 0)
  check_eq(clock:GetFrameNumber(), 1)
  check_near(clock:GetFrameRate(), 100, 1e-9, "rate")
  local low, high = clock:GetMinMaxFrameDuration(0, 0)
  check_eq(low, 0)
  check_near(high, 0.03, 1e-12, "longest")
  check_error("error in function 'GetMinMaxFrameDuration'.", clock.GetMinMaxFrameDuration, clock)
  check_error("error in function 'GetMinMaxFrameDuration'.", clock.GetMinMaxFrameDuration, clock, 0)
  clock:SetFiltering(0, 0.05)
  low, high = clock:GetMinMaxFrameDuration(1, 1)
  check_near(low, 0.05, 1e-12) check_near(high, 0.05, 1e-12)
  clock:SetFiltering(3)
  check_near(select(2, clock:GetMinMaxFrameDuration(0, 0)), 0.03, 1e-12, "the default initial duration")
  clock:ClearFrameHistory()
  check_eq(select(2, clock:GetMinMaxFrameDuration(0, 0)), 0)
  check_eq(clock:IsSmoothTimeEnabled(), true)
  clock:SetSmoothTime(false)
  check_eq(clock:IsSmoothTimeEnabled(), false)
  clock:FrameStep()
  check_eq(clock:GetFrameDuration(), 0, "raw duration without smoothing")
  check_error("error in function 'SetSmoothTime'.", clock.SetSmoothTime, clock, 1)
  check_error("error in function 'new'.", VeClock.new, VeClock, VeClock())
  check_error("invalid 'self' in function 'FrameStep'", VeClock.FrameStep, nil)
end)

test("clock and real-time source: new, new_local, call, delete", function()
  local source = VeRealTimeSource()
  check(source:GetTime() >= 0)
  local t0 = source:GetTime()
  check(source:GetTime() >= t0, "the counter does not run backwards")
  local script_owned = VeClock:new(source)
  for _, clock in ipairs({ VeClock(source), VeClock:new_local(source), script_owned }) do
    clock:FrameStep()
    clock:FrameStep()
    check(clock:GetTime() > 0)
    check_eq(clock:GetFrameNumber(), 2)
  end
  script_owned:delete()
  local owned = VeClock:new()
  owned:SetTimeSource(VeRealTimeSource:new_local())
  owned:delete()
  check_error("invalid 'self' in function 'GetTime'", owned.GetTime, owned)
  check_error("invalid 'self' in function 'delete'", owned.delete, owned)
  check_error("error in function 'SetTimeSource'.", VeClock().SetTimeSource, VeClock(), VeClock())
end)

test("time sources and subjects stay alive while a script-made follower holds them", function()
  -- The source and the clock here are collected as far as Lua is concerned;
  -- the clock and the timers still step on them.
  local clock = VeClock(VeRealTimeSource())
  local timer = VeTimer(VeClock(VeRealTimeSource()))
  local chained = VeTimer(VeTimer(clock))
  collectgarbage()
  collectgarbage()
  clock:FrameStep()
  clock:FrameStep()
  check(chained:GetTime() > 0, "a timer on a collected timer still steps with the clock")
  check_eq(timer:GetTime(), 0)
  -- A deleted clock stays until its timers are gone.
  local followed = VeClock:new()
  local t1, t2 = VeTimer:new(followed), VeTimer(followed)
  followed:delete()
  check_error("invalid 'self' in function 'FrameStep'", followed.FrameStep, followed)
  t1:SetTime(2)
  check_eq(t1:GetTime(), 2)
  t1:delete()
  t2 = nil
  collectgarbage()
  -- A clock given a new source lets the old one go.
  local c = VeClock(VeRealTimeSource())
  c:SetTimeSource(VeRealTimeSource())
  c:SetTimeSource(nil)
  collectgarbage()
  c:FrameStep()
  check_eq(c:GetFrameNumber(), 1)
end)

test("timers: scale, pause, jumps and the observer part", function()
  local clock = VeClock()
  local timer = VeTimer(clock)
  local fast = VeTimer:new_local(clock)
  fast:SetScale(2)
  check_eq(fast:GetScale(), 2)
  local follower = VeTimer(fast)
  clock:FrameStep()
  check_near(timer:GetTime(), 0.01, 1e-12, "timer")
  check_near(fast:GetTime(), 0.02, 1e-12, "scaled timer")
  check_near(follower:GetTime(), 0.02, 1e-12, "a timer on a timer steps within its step")
  check_near(fast:GetFrameDuration(), 0.02, 1e-12)
  fast:Pause(true)
  check_eq(fast:IsPaused(), true)
  clock:FrameStep()
  check_near(fast:GetTime(), 0.02, 1e-12, "paused")
  check_near(fast:GetFrameDuration(), 0.02, 1e-12, "a paused timer keeps its last duration")
  check_near(follower:GetTime(), 0.02, 1e-12, "followers of a paused timer stand still")
  local jumps = { { 5, 5, 1, 4 }, { 4.5, 4.5, -0.5, 5 }, { 2, 2, -1, 3 } }
  for _, j in ipairs(jumps) do
    timer:SetTime(j[1])
    check_eq(timer:GetTime(), j[2])
    check_eq(timer:GetFrameDuration(), j[3])
    check_eq(timer:GetPreviousTime(), j[4])
  end
  timer:SetTimeRelative(0.25)
  check_eq(timer:GetTime(), 2.25)
  local idle = VeTimer(nil)
  clock:FrameStep()
  check_eq(idle:GetTime(), 0, "a timer without a subject never steps")
  check_error("error in function 'new'.", VeTimer.new, VeTimer)
  check_error("error in function 'new'.", function() return VeTimer(VeRealTimeSource()) end)
  check_error("error in function 'Pause'.", timer.Pause, timer)
  -- The observer part keeps its timer; deleting the timer refuses it.
  local alive, observer = survives(function(weak)
    local t = VeTimer(clock)
    weak[1] = t
    return t.__VeObserver__
  end)
  check(alive, "the observer part keeps its timer alive")
  check_eq(tolua.type(observer), "VeObserver")
  local owned = VeTimer:new(clock)
  local part = owned.__VeObserver__
  owned:delete()
  check_error("invalid 'self' in accessing variable '__VeObserver__'", function() return owned.__VeObserver__ end)
  check_error("error in function 'new'.", VeTimer.new, VeTimer, part)
end)

local function planes_of(frustum)
  local list = {}
  for i = 0, 5 do list[i + 1] = VePlane(frustum:GetPlane(i)) end
  return list
end

test("frustum: default volume, culling overloads and planes from a table", function()
  local f = VeFrustum()
  local cull = {
    { VePoint3(0, 0, 0.5), 0, VeFrustum.INSIDE },
    { VePoint3(1, 1, 1), 0, VeFrustum.INSIDE },
    { VePoint3(0, 0, -0.1), 0, VeFrustum.OUTSIDE },
    { VePoint3(1, 0, 0.5), 0.5, VeFrustum.STRADDLE },
  }
  for i, c in ipairs(cull) do
    check_eq(f:CullSphere(c[1], c[2]), c[3], "sphere " .. i)
    check_eq(f:CullSphere(VeBoundingSphere(c[1], c[2])), c[3], "bounding sphere " .. i)
  end
  local boxes = {
    { VePoint3(-0.5, -0.5, 0.2), VePoint3(0.5, 0.5, 0.8), VeFrustum.INSIDE },
    { VePoint3(2, 2, 2), VePoint3(3, 3, 3), VeFrustum.OUTSIDE },
    { VePoint3(0.5, 0, 0.5), VePoint3(1.5, 0.2, 0.6), VeFrustum.STRADDLE },
  }
  for i, c in ipairs(boxes) do
    check_eq(f:CullAxisAlignedBox(c[1], c[2]), c[3], "box " .. i)
    check_eq(f:CullAxisAlignedBox(VeBoundingBox(c[1], c[2])), c[3], "bounding box " .. i)
  end
  local d3d = VeFrustum:new_local()
  d3d:SetFromMatrixD3D(VeMatrix4.IDENTITY)
  for i = 0, 5 do
    check_eq(d3d:GetPlane(i):GetDistanceTo(VeVector3(0.25, 0.5, 0.75)), f:GetPlane(i):GetDistanceTo(VeVector3(0.25, 0.5, 0.75)))
  end
  local ogl = VeFrustum:new()
  tolua.takeownership(ogl)
  ogl:SetFromMatrixOGL(VeMatrix4.IDENTITY)
  check_near(ogl:GetPlane(VeFrustum.HITHER):GetConstant(), 1, 1e-6, "z >= -1")

  local six = {}
  for i = 1, 6 do six[i] = VePlane(VeVector3(0, 0, 1), i) end
  local from = VeFrustum(six)
  for i = 0, 5 do check_eq(from:GetPlane(i):GetConstant(), i + 1, "plane " .. i) end
  check_eq(VeFrustum:new_local(planes_of(f)):CullSphere(VePoint3(0, 0, -0.1), 0), VeFrustum.OUTSIDE)
end)

test("frustum: tables that are not six planes raise the argument error", function()
  local p = VePlane(0, 0, 1, 0)
  local holed = { p, p, p, nil, p, p }
  holed[6] = p
  local cases = {
    { p, p, p, p, p },
    holed,
    { p, p, p, p, p, VeClock() },
    { VeClock(), VeClock(), VeClock(), VeClock(), VeClock(), VeClock() },
    { p, p, p, p, p, VeVector3() },
    { p, p, p, p, p, "plane" },
    {},
  }
  for i, planes in ipairs(cases) do
    local err = check_error("error in function 'new'.", VeFrustum.new, VeFrustum, planes)
    check(string.find(err, "argument #2 is 'table'; '[no object]' expected.", 1, true), err)
    check_error("error in function 'new'.", function() return VeFrustum(planes) end)
  end
  check_error("error in function 'new'.", VeFrustum.new_local, VeFrustum, p)
end)

test("frustum: plane indices and borrowed planes", function()
  local f = VeFrustum()
  for _, index in ipairs({ -1, 6, 100, -2^31, 2^31 }) do
    local err = check_error("error in function 'GetPlane'.", f.GetPlane, f, index)
    check(string.find(err, "argument #2 is 'number'; 'plane index 0 to 5' expected.", 1, true), err)
  end
  check_eq(f:GetPlane(5.9):GetConstant(), f:GetPlane(5):GetConstant(), "indices truncated toward zero")
  check_error("error in function 'GetPlane'.", f.GetPlane, f)
  local alive, plane = survives(function(weak)
    local frustum = VeFrustum()
    weak[1] = frustum
    return frustum:GetPlane(VeFrustum.YON)
  end)
  check(alive, "a borrowed plane keeps its frustum alive")
  check_eq(tolua.type(plane), "const VePlane")
  check_near(plane:GetConstant(), 1, 1e-6, "yon at z = 1")
  plane = nil
  check(not survives(function(weak) weak[1] = VeFrustum() end), "frusta are collected")
end)

test("bounding box: constructors, corners, Boxify, Transform", function()
  local unit = VeBoundingBox()
  check_point(unit:GetMinCorner(), -0.5, -0.5, -0.5, "min")
  check_point(unit:GetMaxCorner(), 0.5, 0.5, 0.5, "max")
  local lo = VeBoundingBox(VePoint3(-2, -2, -2))
  check_point(lo:GetMinCorner(), -2, -2, -2)
  check_point(lo:GetMaxCorner(), 0.5, 0.5, 0.5, "a missing max")
  local box = VeBoundingBox:new_local(VePoint3(1, 2, 3), VePoint3(4, 6, 8))
  check_point(box:GetCenter(), 2.5, 4, 5.5, "centre")
  check_eq(tolua.type(box:GetCenter()), "VePoint3")
  check_eq(tolua.type(box:GetMinCorner()), "const VePoint3")
  check(box:PointInside(VePoint3(1, 2, 3)) and not box:PointInside(VePoint3(0, 2, 3)))
  check_eq(box:RayIntersects(VePoint3(), VeVector3(1, 0, 0)), false)
  local hit = VePoint3(9, 9, 9)
  check_eq(box:RayIntersects(VePoint3(), VeVector3(1, 0, 0), hit), false)
  check_point(hit, 9, 9, 9, "the hit point is left alone")
  box:Expand(VePoint3(10, 0, 3))
  check_point(box:GetMinCorner(), 1, 0, 3, "expanded min")
  check_point(box:GetMaxCorner(), 10, 6, 8, "expanded max")
  box:SetMinCorner(VePoint3(0, 0, 0))
  box:SetMaxCorner(VePoint3(1, 2, 3))
  local corners = {}
  for i = 1, 8 do corners[i] = VePoint3() end
  local first = corners[1]
  box:Boxify(corners)
  local expected = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 2, 0 }, { 0, 2, 0 }, { 0, 0, 3 }, { 1, 0, 3 }, { 1, 2, 3 }, { 0, 2, 3 } }
  for i, e in ipairs(expected) do check_point(corners[i], e[1], e[2], e[3], "corner " .. i) end
  check(not rawequal(corners[1], first), "the table gets new points")
  check_point(first, 0, 0, 0, "the old points are not written")
  local m = VeMatrix4()
  m:MakeTranslation(10, 20, 30)
  local out = VeBoundingBox()
  box:Transform(m, out)
  check_point(out:GetMinCorner(), 10, 20, 30, "moved min")
  check_point(out:GetMaxCorner(), 11, 22, 33, "moved max")
  box:Transform(m, box)
  check_point(box:GetMaxCorner(), 11, 22, 33, "in place")
  local bad = {
    { "Boxify", args(box, { VePoint3() }) },
    { "Boxify", args(box, { VePoint3(), VePoint3(), VePoint3(), VePoint3(), VePoint3(), VePoint3(), VePoint3(), VePlane() }) },
    { "Boxify", args(box, 8) },
    { "Boxify", args(box) },
    { "new", args(VeBoundingBox, VePoint3(), VePoint3(), VePoint3()) },
    { "new", args(VeBoundingBox, VeVector3()) },
    { "Transform", args(box, m, VeBoundingSphere()) },
    { "Transform", args(box, m) },
    { "SetMinCorner", args(box, nil) },
    { "Expand", args(VeBoundingSphere(), VePoint3()) },
  }
  for _, c in ipairs(bad) do
    check_error("error in function '" .. c[1] .. "'.", VeBoundingBox[c[1]], unpack(c[2], 1, c[2].n))
  end
  local with_const = { VePoint3(), VePoint3(), VePoint3(), VePoint3(), VePoint3(), VePoint3(), VePoint3(), VePoint3.ORIGIN }
  check_error("error in function 'Boxify'.", box.Boxify, box, with_const)
end)

test("bounding box: borrowed corners follow the box and go with its delete", function()
  local box = VeBoundingBox()
  local min = box:GetMinCorner()
  box:SetMinCorner(VePoint3(-3, -3, -3))
  check_point(min, -3, -3, -3, "the corner is the box's own")
  check_error("read-only object in accessing variable 'x'", function() min.x = 1 end)
  local alive, corner = survives(function(weak)
    local b = VeBoundingBox()
    weak[1] = b
    return b:GetMaxCorner()
  end)
  check(alive, "a borrowed corner keeps its box alive")
  check_point(corner, 0.5, 0.5, 0.5)
  local s_alive, centre = survives(function(weak)
    local s = VeBoundingSphere(VePoint3(1, 2, 3))
    weak[1] = s
    return s:GetCenter()
  end)
  check(s_alive, "a borrowed centre keeps its sphere alive")
  check_point(centre, 1, 2, 3)

  local owned = VeBoundingBox:new()
  local max = owned:GetMaxCorner()
  local sphere = VeBoundingSphere:new()
  local c = sphere:GetCenter()
  owned:delete()
  sphere:delete()
  check_error("invalid 'self' in accessing variable 'x'", function() return max.x end)
  check_error("invalid 'self' in accessing variable 'y'", function() return c.y end)
  -- A deleted object read by reference is refused, not read.
  check_error("error in function 'SetMaxCorner'.", box.SetMaxCorner, box, max)
  check_error("error in function 'CullAxisAlignedBox'.", VeFrustum().CullAxisAlignedBox, VeFrustum(), owned)
  check_error("error in function 'Boxify'.", box.Boxify, box, { max, max, max, max, max, max, max, max })
  check_error("invalid 'self' in function 'GetCenter'", owned.GetCenter, owned)
end)

test("bounding sphere", function()
  local s = VeBoundingSphere()
  check_point(s:GetCenter(), 0, 0, 0)
  check_eq(s:GetRadius(), 1)
  check_eq(VeBoundingSphere(VePoint3(1, 1, 1)):GetRadius(), 1, "the radius defaults to 1")
  local t = VeBoundingSphere:new_local(VePoint3(1, 0, 0), 2.5)
  check_eq(t:GetRadius(), 2.5)
  t:SetRadius(0.5)
  t:SetCenter(VePoint3(5, 0, 0))
  check(t:PointInside(VePoint3(5.5, 0, 0)) and not t:PointInside(VePoint3(5.6, 0, 0)))
  check_eq(t:RayIntersects(VePoint3(), VeVector3(1, 0, 0)), false)
  check_error("error in function 'new'.", function() return VeBoundingSphere(VePoint3(), "big") end)
  check_error("error in function 'SetRadius'.", t.SetRadius, t)
end)

test("delete, then collection, frees the object once", function()
  -- new_local and the class call give Lua-owned objects; deleting one first
  -- takes it from the collector. The sanitizer build checks the frees.
  local objects = {
    VeBoundingBox:new_local(), VeBoundingSphere(), VeImageData2D(2, 2, 1), VeClock(), VeTimer(VeClock()),
    VeImageData2D:new_local(),
  }
  for _, o in ipairs(objects) do
    o:delete()
    check_error("invalid 'self' in function 'delete'", o.delete, o)
  end
  objects = nil
  collectgarbage()
  collectgarbage()
  local f = VeFile:Open(tmpfile("deleted.txt"), "w")
  tolua.takeownership(f)
  f:delete()
  f = nil
  collectgarbage()
end)

test("memory buffer: elements, byte order, conversions and bounds", function()
  local b = VeMemoryBuffer:Allocate(16)
  check_eq(b:GetSize(), 16)
  check_eq(VeMemoryBuffer:Allocate(-1), nil, "a negative size gives no buffer")
  b:SetUINT32(0, 0, 0x01020304)
  check_eq(b:GetUINT8(0, 0), 4, "little-endian")
  check_eq(b:GetUINT8(0, 3), 1)
  check_eq(b:GetUINT16(1, 0), 0x0203, "unaligned")
  local cases = {
    -- setter, getter, value written, value read
    { "SetUINT8", "GetUINT8", 257.9, 1 }, { "SetUINT8", "GetUINT8", -1, 255 },
    { "SetINT8", "GetINT8", 255, -1 }, { "SetINT8", "GetINT8", -128.7, -128 },
    { "SetUINT16", "GetUINT16", -1, 65535 }, { "SetINT16", "GetINT16", 40000, 40000 - 65536 },
    { "SetUINT32", "GetUINT32", -1, 4294967295 }, { "SetINT32", "GetINT32", 2^31, -2^31 },
    { "SetINT32", "GetINT32", -7.9, -7 }, { "SetUINT32", "GetUINT32", 2^32 + 5, 5 },
    { "SetFloat32", "GetFloat32", 0.1, 0.10000000149011612 }, { "SetFloat64", "GetFloat64", 0.1, 0.1 },
    { "SetFloat32", "GetFloat32", -2.5, -2.5 },
  }
  for _, c in ipairs(cases) do
    b[c[1]](b, 0, 1, c[3])
    check_eq(b[c[2]](b, 0, 1), c[4], c[1] .. "(" .. c[3] .. ")")
  end
  b:SetFloat64(8, 0, 1.5)
  check_eq(b:GetFloat64(0, 1), 1.5, "offset plus index times the element size")
  check_eq(b:GetFloat64(7.9, 0.5), b:GetFloat64(7, 0), "offset and index truncated toward zero")
  local bounds = {
    -- function, offset, index, the argument that is refused
    { "GetUINT8", 16, 0, 2 }, { "GetUINT8", 0, 16, 3 }, { "GetUINT8", -1, 0, 2 }, { "GetUINT8", 0, -1, 3 },
    { "GetUINT16", 15, 0, 2 }, { "GetUINT16", 0, 8, 3 }, { "GetUINT32", 13, 0, 2 }, { "GetINT32", 4, 3, 3 },
    { "GetFloat64", 9, 0, 2 }, { "GetFloat64", 0, 2, 3 }, { "GetFloat32", 0/0, 0, 2 }, { "GetINT16", 0, 1/0, 3 },
    { "GetUINT8", 2^53, 0, 2 }, { "GetUINT32", 0, 2^62, 3 },
    { "SetUINT8", 16, 0, 2 }, { "SetINT16", 0, 8, 3 }, { "SetUINT32", 0, -1, 3 }, { "SetFloat64", 8, 1, 3 },
  }
  for _, c in ipairs(bounds) do
    local call = c[1]:sub(1, 3) == "Set" and args(b, c[2], c[3], 1) or args(b, c[2], c[3])
    local err = check_error("error in function '" .. c[1] .. "'.", b[c[1]], unpack(call, 1, call.n))
    check(string.find(err, "argument #" .. c[4] .. " is 'number'", 1, true), err)
  end
  check_eq(b:GetFloat64(8, 0), 1.5, "refused writes change nothing")
  check_error("error in function 'SetUINT8'.", b.SetUINT8, b, 0, 0)
  check_error("error in function 'GetUINT8'.", b.GetUINT8, b, 0)
  check_error("error in function 'GetUINT8'.", b.GetUINT8, b, "a", 0)
  local empty = VeMemoryBuffer:Allocate(0)
  check_eq(empty:GetSize(), 0)
  check_error("error in function 'GetUINT8'.", empty.GetUINT8, empty, 0, 0)
  local p = b:GetData()
  check_eq(type(p), "userdata")
  check(p == b:GetData(), "the same block each time")
  b:delete()
  empty:delete()
  check_error("invalid 'self' in function 'GetSize'", b.GetSize, b)
end)

test("images: sizes, pixels and their indices, filters", function()
  local one = VeImageData2D()
  check(one:GetWidth() == 1 and one:GetHeight() == 1 and one:GetNumChannels() == 1)
  check_eq(one:Pixel(0, 0, 0), 0)
  local img = VeImageData2D:new_local(4, 2, 4)
  check(img:GetWidth() == 4 and img:GetHeight() == 2 and img:GetNumChannels() == 4)
  img:ApplyGamma(0)  -- pow(0, 0) = 1 for the colour channels, alpha stays 0
  img:ScalePixels(0.5)
  check_eq(img:Pixel(3, 1, 0), 0.5)
  check_eq(img:Pixel(0, 0, 3), 0, "alpha is left out of the gamma")
  -- Coordinates clamp to the last column and row (-1 becomes the largest
  -- unsigned value); only a channel the image lacks is refused.
  local grid = UtilTestImage:Coordinates(4, 4, 2):get()  -- x + 10 y + 100 c
  check_eq(UtilTestImage:Coordinates(70000, 2, -1):get(), nil, "no test image that large")
  for _, c in ipairs({ { 5, 7, 33 }, { -1, 1, 13 }, { 2, -1, 32 }, { -1, -1, 33 }, { 2^32 + 1, 0, 1 } }) do
    check_eq(grid:Pixel(c[1], c[2], 0), c[3], "clamped " .. c[1] .. ", " .. c[2])
    check_eq(grid:Pixel(c[1], c[2], 1), c[3] + 100)
  end
  for _, channel in ipairs({ 4, -1 }) do
    local err = check_error("error in function 'Pixel'.", img.Pixel, img, 0, 0, channel)
    check(string.find(err, "argument #4 is 'number'", 1, true), err)
  end
  check_eq(img:Pixel(2.9, 1.9, 0.9), 0.5, "indices truncated toward zero")
  local huge = VeImageData2D(2^31, 2^31, 4)
  check(huge:GetWidth() == 0 and huge:GetHeight() == 0, "an image too large to hold is empty")
  check_eq(huge:Pixel(0, 0, 0), 0, "an image without pixels reads 0")
  -- Without channels the pixel count still bounds the size; nothing is walked.
  local empty = VeImageData2D(2^31, 70000, 0)
  check_eq(empty:GetWidth(), 0, "a pixel count that cannot be stored is refused")
  check_eq(empty:CreateHalfResImage():get():GetWidth(), 0)
  local grey = VeImageData2D(4, 2, 1)
  grey:CopyChannelData(0, img, 1)
  check_eq(grey:Pixel(1, 1, 0), 0.5)
  grey:CopyChannelData(0, img, 7)  -- refused with a warning: nothing copied
  check_eq(grey:Pixel(1, 1, 0), 0.5)
  check_error("error in function 'CopyChannelData'.", grey.CopyChannelData, grey, 0, nil, 0)
  check_error("error in function 'Pixel'.", img.Pixel, img, 0, 0)
  check_error("error in function 'new'.", function() return VeImageData2D(1, 2) end)
  check_error("error in function 'AddPixels'.", img.AddPixels, img, img)
  check_error("error in function 'SaveImage'.", VeImageSaver().SaveImage, VeImageSaver(), "x.png", VE_IMAGE_PNG, nil)
end)

test("files: open, write, read, seek, size, stamps and the access log", function()
  local name = tmpfile("data.bin")
  local f, n, mode = VeFile:Open(name, "wb")
  check_eq(tolua.type(f), "VeFile")
  check_eq(n, name) check_eq(mode, "wb")
  check_eq(f:IsValid(), true)
  check_eq(f:GetFileName(), name)
  local ok, text = f:Write("hello ")
  check_eq(ok, true) check_eq(text, "hello ")
  local b = VeMemoryBuffer:Allocate(5)
  for i = 0, 4 do b:SetUINT8(0, i, 0x61 + i) end
  check_eq(f:Write(b:GetData(), 5), true)
  check_eq(f:Flush(), true)
  check_eq(f:GetSize(), 11)
  f:Close()
  check_eq(f:IsValid(), false)
  f:delete()

  local r = VeFile:Open(name, "rb")
  local into = VeMemoryBuffer:Allocate(8)
  check_eq(r:Seek(6, 0), true)
  check_eq(r:Read(into:GetData(), 5), 5)
  check_eq(into:GetUINT8(0, 4), 0x65)
  check_eq(r:Read(into:GetData(), 8), 0, "at the end")
  check_eq(VeFile:ReadFileToString(r), "hello abcde\n")
  local block, count = VeFile:ReadFileToBuffer(r, 0)
  check_eq(count, 11)
  check_eq(type(block), "userdata")
  check_eq(r:Seek(0, 0), true)
  check_eq(r:Read(block, 12), 11, "the block holds the bytes and a NUL")
  r:delete()
  check_eq(VeFile:ReadFileToBuffer(nil, 5), nil)

  local missing, mn = VeFile:Open(tmpfile("missing.txt"), "rb")
  check_eq(missing, nil)
  check_eq(mn, tmpfile("missing.txt"))
  local exists, en = VeFile:Exists("missing.txt")
  check_eq(exists, false) check_eq(en, "missing.txt")
  check_eq(VeFile:Exists(name), true)
  local stamped, sn, stamp = VeFile:GetTimeStamp(name, 0)
  check_eq(stamped, true) check_eq(sn, name)
  check(math.abs(stamp - os.time()) < 3600, "seconds since 1970")
  check_eq(select(3, VeFile:GetTimeStamp(tmpfile("missing.txt"), 7)), 7, "left alone on failure")

  local log = tmpfile("access.log")
  check_eq(VeFile:EnableFileAccessLogging(log), log)
  local ln, lm = VeFile:LogFileAccess("a.txt", "rb")
  check_eq(ln, "a.txt") check_eq(lm, "rb")
  VeFile:LogFileAccess("b.txt", "rb", false)
  VeFile:CloseFileAccessLog()
  local lf = VeFile:Open(log, "rb")
  check_eq(VeFile:ReadFileToString(lf), "rb a.txt\n")
  lf:delete()
  b:delete()
  into:delete()
  local again = VeFile:Open(name, "rb")
  check_error("error in function 'ReadTextLines'.", again.ReadTextLines, again, nil)
  again:delete()
end)

test("files: reads and writes through a pointer stay inside the buffer it came from", function()
  local f = VeFile:Open(tmpfile("bounds.bin"), "w+b")
  tolua.takeownership(f)
  f:Write("0123456789abcdefghij")
  local small = VeMemoryBuffer:Allocate(10)
  local p = small:GetData()
  local cases = {
    -- function, pointer, count, refused argument, expected text
    { "Read", p, 1000, 3, "count within the block" },
    { "Read", p, 11, 3, "count within the block" },
    { "Read", p, -1, 3, "count within the block" },
    { "Write", p, 11, 3, "count within the block" },
    { "Write", p, -5, 3, "count within the block" },
    { "Read", VeClock(), 1, 2, "block of a memory buffer" },
    { "Write", f, 1, 2, "block of a memory buffer" },
    { "Read", nil, 0, 2, "block of a memory buffer" },
  }
  for _, c in ipairs(cases) do
    local err = check_error("error in function '" .. c[1] .. "'.", f[c[1]], f, c[2], c[3])
    check(string.find(err, "argument #" .. c[4], 1, true), err)
    check(string.find(err, "'" .. c[5] .. "' expected", 1, true), err)
  end
  f:Seek(0, 0)
  check_eq(f:Read(p, 10), 10)
  check_eq(small:GetUINT8(0, 9), string.byte("9"))
  check_eq(f:Write(p, 0), true)
  small:delete()
  check_error("'block of a memory buffer' expected", f.Read, f, p, 1)
  check_error("error in function 'Write'.", f.Write, f, {})
  check_error("error in function 'Seek'.", f.Seek, f, 0)
end)

test("spherical harmonics: orders, coefficients, operators", function()
  check_eq(VeSHVector():GetNumCoefficients(), 16)
  check_eq(VeSHVector():GetOrder(), 4)
  check_eq(VeSHVector(2):GetNumCoefficients(), 4)
  local a = VeSHVector:new_local(2)
  for i = 0, 3 do a:SetCoefficient(i, i + 1) end
  local copy = VeSHVector(a)
  check_eq(copy:GetCoefficient(3), 4)
  copy:SetCoefficient(3, 9)
  check_eq(a:GetCoefficient(3), 4, "a copy has its own coefficients")
  local b = VeSHVector(3)
  b:SetCoefficient(8, 2)
  local sum = a + b
  check_eq(tolua.type(sum), "VeSHVector")
  check_eq(sum:GetOrder(), 3, "the larger order")
  check_eq(sum:GetCoefficient(0), 1)
  check_eq(sum:GetCoefficient(8), 2)
  local half = a * 0.5
  for i = 0, 3 do check_eq(half:GetCoefficient(i), (i + 1) / 2) end
  check_error("Attempt to perform operation on an invalid operand", function() return 0.5 * a end)
  check_error("error in function '.mul'.", function() return a * a end)
  check_eq(a:Dot(a), 30)
  local out = VeSHVector(1)
  a:RotateZ(0, out)
  check_eq(out:GetNumCoefficients(), 4)
  check_near(out:GetCoefficient(2), 3, 1e-6)
  a:Rotate(VeMatrix4.IDENTITY, out)
  check_near(out:GetCoefficient(3), 4, 1e-6)
  a:RotateX90(true, out)
  check_near(out:GetCoefficient(0), 1, 1e-6, "band 0 does not turn")
  a:SetOrder(3)
  check_eq(a:GetNumCoefficients(), 9)
  check_eq(a:GetCoefficient(3), 4)
  check_eq(a:GetCoefficient(8), 0)
  local r, g, bl = VeSHVector(1), VeSHVector(1), VeSHVector(1)
  VeSHVector:EvalDirectionalLight(3, VeVector3(0, 0, 1), VeVector3(1, 1, 1), r, g, bl)
  check_eq(bl:GetNumCoefficients(), 9, "outputs sized to the order")
  VeSHVector:EvalDirection(2, VeVector3(0, 0, 1), r)
  VeSHVector:EvalHemisphereLight(2, VeVector3(0, 0, 1), VeVector3(1, 1, 1), VeVector3(), r, g, bl)
  VeSHVector:EvalConeLight(2, VeVector3(0, 0, 1), 0.5, VeVector3(1, 1, 1), r, g, bl)
  check_eq(g:GetNumCoefficients(), 4)
  for _, index in ipairs({ 9, -1, 2^31 }) do
    local err = check_error("error in function 'GetCoefficient'.", a.GetCoefficient, a, index)
    check(string.find(err, "'coefficient index' expected", 1, true), err)
    check_error("error in function 'SetCoefficient'.", a.SetCoefficient, a, index, 1)
  end
  check_error("error in function 'SetCoefficient'.", a.SetCoefficient, a, 0)
  check_error("error in function 'new'.", function() return VeSHVector("x") end)
  check_error("error in function 'EvalDirection'.", VeSHVector.EvalDirection, VeSHVector, 2, VeVector3(), nil)
  check_error("error in function 'RotateZ'.", a.RotateZ, a, 0, VeVector3.ZERO)
  -- Orders whose coefficients would take 4 GiB or more are refused and change nothing.
  check_eq(VeSHVector(40000):GetNumCoefficients(), 0)
  for _, order in ipairs({ 32768, 50000, 65536 }) do
    a:SetOrder(order)
    check_eq(a:GetNumCoefficients(), 9, "order " .. order)
    VeSHVector:EvalDirection(order, VeVector3(0, 0, 1), r)
    VeSHVector:EvalHemisphereLight(order, VeVector3(0, 0, 1), VeVector3(1, 1, 1), VeVector3(), r, g, bl)
    check_eq(r:GetNumCoefficients() + g:GetNumCoefficients() + bl:GetNumCoefficients(), 12)
  end
end)

test("images through handles: half resolution, sums, averages", function()
  local img = VeImageData2D(4, 2, 4)
  img:ApplyGamma(0)  -- colour channels 1, alpha 0
  local grey = VeImageData2D(4, 2, 1)
  grey:CopyChannelData(0, img, 0)
  grey:ScalePixels(0.5)
  img:CopyChannelData(3, grey, 0)  -- alpha 0.5
  local half = img:CreateHalfResImage()
  check_eq(tolua.type(half), "VeCountedPtr<VeImageData2D>")
  check_eq(half:unique(), true, "the result holds the only count")
  local h = half:get()
  check(h:GetWidth() == 2 and h:GetHeight() == 1 and h:GetNumChannels() == 4)
  check_eq(h:Pixel(1, 0, 0), 1)
  check_eq(h:Pixel(1, 0, 3), 0.5)
  local other = VeCountedPtr_VeImageData2D_(VeImageData2D(2, 1, 4))
  other:get():ApplyGamma(0)
  h:AddPixels(other)
  check_eq(h:Pixel(0, 0, 0), 2)
  check_eq(other:unique(), true, "the argument's count is released after the call")
  h:AveragePixels(other)
  check_eq(h:Pixel(0, 0, 0), 1.5)
  check_eq(h:Pixel(0, 0, 3), 0.25)
  h:AddPixels(VeCountedPtr_VeImageData2D_:Null())  -- refused with an error message
  h:AddPixels(VeCountedPtr_VeImageData2D_(VeImageData2D(3, 1, 4)))
  check_eq(h:Pixel(0, 0, 0), 1.5, "images of another size are not added")
  local weak = setmetatable({ img:CreateHalfResImage() }, { __mode = "v" })
  collectgarbage()
  check_eq(weak[1], nil, "a Lua-owned result is collected")
end)

test("saving an image writes a PNG that reads back", function()
  local img = VeImageData2D(3, 2, 4)
  img:ApplyGamma(0)
  local grey = VeImageData2D(3, 2, 1)
  grey:CopyChannelData(0, img, 0)
  grey:ScalePixels(0.5)
  img:CopyChannelData(1, grey, 0)
  img:CopyChannelData(3, grey, 0)
  local handle = VeCountedPtr_VeImageData2D_(img)
  local saver = VeImageSaver()
  local name = test_tmpdir() .. "/saved.png"
  local ok, again = saver:SaveImage(name, VE_IMAGE_PNG, handle)
  check_eq(ok, true)
  check_eq(again, name)
  local png = UtilTestPng()
  check(png:Load(name), "a PNG file")
  check(png.width == 3 and png.height == 2 and png.channels == 4, "RGBA by default")
  local expected = { 255, 127, 255, 127 }
  for c = 0, 3 do check_eq(png:Byte(2, 1, c), expected[c + 1], "channel " .. c) end
  local rgb = test_tmpdir() .. "/rgb.png"
  check_eq(VeImageSaver:new_local():SaveImage(rgb, VE_IMAGE_PNG, handle, 1), true)
  check(png:Load(rgb) and png.channels == 3, "other flags write RGB")
  check_eq(saver:SaveImage(test_tmpdir() .. "/empty.png", VE_IMAGE_PNG, VeCountedPtr_VeImageData2D_:Null()), false)
  check_eq(saver:SaveImage(test_tmpdir() .. "/no/such/dir.png", VE_IMAGE_PNG, handle), false)
  check_eq(saver:SaveImage(test_tmpdir() .. "/bmp.png", 7, handle), false, "PNG is the only format")
  check_eq(VeFile:Exists(test_tmpdir() .. "/bmp.png"), false)
  check_error("error in function 'SaveImage'.", saver.SaveImage, saver, name, VE_IMAGE_PNG, img)
end)
