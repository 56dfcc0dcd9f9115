-- Scripts are outside input: whatever they call, with whatever arguments, the
-- binding's run time raises a Lua error or leaves the object alone, and never
-- frees an object twice or reads one that is gone. Shown on the math package
-- (values kept inside their Lua value), the tool chain's test package
-- (objects on the heap) and the util package's memory buffers.

local function live() collect() return ToluaProbe:GetLive() end

test("run-time functions and events called by hand raise errors", function()
  local cases = {
    -- what, function, arguments
    { "__index on a plain table", VeMatrix4.__index, args({}) },
    { "__index on a plain table with a key", VeMatrix4.__index, args({}, "x") },
    { "__newindex on a plain table", VeMatrix4.__newindex, args({}, "x") },
    { "__index on a number", VeVector3.__index, args(3, "x") },
    { "__newindex on a foreign user datum", VeVector3.__newindex, args(io.stdout, "x", 1) },
    { "__call without a class", VeVector3.__call, args() },
    { "__add without operands", VeVector3.__add, args() },
    { "__add on a foreign user datum", VeVector3.__add, args(io.stdout, VeVector3()) },
    { "inherit without arguments", tolua.inherit, args() },
    { "inherit of a plain value", tolua.inherit, args({}, 5) },
    { "cast to an unknown class", tolua.cast, args(VeVector3(), "x") },
    { "cast to an unrelated class", tolua.cast, args(VeVector3(), "VeMatrix4") },
    { "cast without a name", tolua.cast, args(VeVector3()) },
    { "cast of a foreign user datum", tolua.cast, args(io.stdout, "VeVector3") },
    { "setpeer to a number", tolua.setpeer, args(VeVector3(), 0) },
    { "setpeer of a plain table", tolua.setpeer, args({}, {}) },
    { "getpeer without arguments", tolua.getpeer, args() },
    { "a getter with an object of another class", VeVector3[".get"].x, args(VeMatrix4()) },
    { "a getter with a foreign user datum", VeVector3[".get"].x, args(io.stdout) },
    { "a getter without an object", ToluaProbe[".get"].count, args() },
    { "a setter with an object of another class", VeVector3[".set"].x, args(VeQuat(), 1) },
    { "a method with a foreign user datum", VeVector3.Length, args(io.stdout) },
  }
  for _, c in ipairs(cases) do
    local ok, err = pcall(c[2], unpack(c[3], 1, c[3].n))
    check(not ok, c[1] .. ": expected an error")
    check(type(err) == "string" and #err > 0, c[1] .. ": expected a message")
  end
end)

test("collectors called by hand leave objects the collector still sees", function()
  local before = live()
  local cases = {
    -- what, make, call by hand, use
    { "inline value, .collector", function() return VeVector3(1, 2, 3) end,
      function(o) VeVector3[".collector"](o) end, function(o) return o.z == 3 end },
    { "inline value, __gc", function() return VeMatrix4() end,
      function(o) VeMatrix4.__gc(o) end, function(o) return type(o:IsIdentity()) == "boolean" end },
    { "heap object, .collector", function() return ToluaProbe() end,
      function(o) ToluaProbe[".collector"](o) end, function(o) return o:AsInt(7) == 7 end },
    { "heap object, __gc", function() return ToluaProbe() end,
      function(o) ToluaProbe.__gc(o) end, function(o) return o:AsInt(7) == 7 end },
    { "inline value result, __gc twice", function() return ToluaItem(1) + ToluaItem(2) end,
      function(o) ToluaItem.__gc(o) ToluaItem.__gc(o) end, function(o) return o.value == 3 end },
    { "heap object, __gc as a coroutine's body", function() local o = ToluaProbe() o.item = ToluaItem(3) return o end,
      function(o) coroutine.wrap(ToluaProbe.__gc)(o) end, function(o) return o:AsInt(7) == 7 and o.item.value == 3 end },
    { "collector of another class", function() return ToluaProbe() end,
      function(o) pcall(ToluaItem[".collector"], o) pcall(VeMatrix4.__gc, o) end,
      function(o) return o:AsInt(2) == 2 end },
  }
  for _, c in ipairs(cases) do
    local o = c[2]()
    c[3](o)
    collect()
    check(c[4](o), c[1] .. ": the object is intact")
  end
  cases = nil
  check_eq(live(), before, "each object freed once")
  -- A deleted object stays deleted, whoever calls its collector.
  local p = ToluaProbe()
  p:delete()
  ToluaProbe.__gc(p)
  ToluaProbe[".collector"](p)
  check_error("invalid 'self' in function 'AsInt'", p.AsInt, p, 1)
  p = nil
  check_eq(live(), before)
end)

test("values kept inside their Lua value behave as owned objects", function()
  local a, b = VeVector3(1, 2, 3), VeVector3(4, 5, 6)
  local c = a + b
  check_eq(tolua.type(c), "VeVector3")
  check_eq(c.x, 5)
  check_eq(tolua.takeownership(c), false, "Lua owns it already")
  check_eq(tolua.releaseownership(c), false, "its memory is Lua's")
  c.tag = "peer field"
  check_eq(c.tag, "peer field")
  c.x = 9
  check_eq(c.x, 9)
  local item = ToluaItem(1) + ToluaItem(2)
  item:delete()
  check_error("invalid 'self' in function 'Get'", item.Get, item)
  check_error("invalid 'self' in function 'delete'", item.delete, item)
  local m = VeMatrix4()
  check(rawequal(tolua.cast(m, "VeMatrix4"), m), "a cast to its own class is the same value")
end)

test("array variables reach their object only through the table that stands for it", function()
  local p = ToluaProbe()
  local w = p.weights
  check_eq(w[0], 1, "indices start at 0, as in C++")
  w[2] = 7.5
  check_eq(p.weights[2], 7.5)
  check(rawequal(p.weights, w), "one table per array and object")
  check_error("array indexing out of range.", function() return w[3] end)
  local accessors = getmetatable(w)
  local cases = {
    -- what, accessor, arguments
    { "a plain table", accessors.__index, args({}, 0) },
    { "a foreign user datum", accessors.__newindex, args({ [".self"] = io.stdout }, 0, 1) },
    { "an object of another class", accessors.__index, args({ [".self"] = ToluaItem(1) }, 0) },
    { "a number", accessors.__index, args(5, 0) },
  }
  for _, c in ipairs(cases) do
    local ok, err = pcall(c[2], unpack(c[3], 1, c[3].n))
    check(not ok and string.find(err, "invalid 'self'", 1, true), c[1] .. ": " .. tostring(err))
  end
  p:delete()
  check_error("invalid 'self'", function() return w[0] end)
end)

test("class tables hold no record a script can put there", function()
  -- Key 0 of a class table is where the run time finds its record first; a
  -- script may write anything there, and the run time then goes by the
  -- registry's record.
  local block = VeMemoryBuffer:Allocate(2)
  local forgeries = {
    { "the address of a small block", function() return block:GetData() end },
    { "a proxy of no bytes", function() return newproxy() end },
    { "a proxy with a metatable", function() return newproxy(true) end },
    { "a value kept inside its Lua value", function() return VeMatrix4() end },
    { "another class's record", function() return VeQuat[0] end },
    { "a string", function() return string.rep("x", 256) end },
    { "a heap object", function() return ToluaProbe() end },
  }
  for _, f in ipairs(forgeries) do
    local saved = rawget(VeMatrix4, 0)
    rawset(VeMatrix4, 0, f[2]())
    local ok, err = pcall(function()
      local m = VeMatrix4()
      m.x = 1
      check(m:IsIdentity() ~= nil, "methods are found")
      check_eq(tolua.type(m), "VeMatrix4")
      check(rawequal(tolua.cast(m, "VeMatrix4"), m), "casts see the class")
      local p = m * VeMatrix4()
      check_eq(tolua.type(p), "VeMatrix4")
      check_error("error in function", VeMatrix4.IsIdentity, VeQuat())
    end)
    rawset(VeMatrix4, 0, saved)
    check(ok, f[1] .. ": " .. tostring(err))
  end
end)

test("a class table's collector field does not decide what frees an object", function()
  local before = live()
  local saved = rawget(ToluaProbe, ".collector")
  rawset(ToluaProbe, ".collector", function() error("a script's collector ran") end)
  local o = ToluaProbe()
  o = nil
  collect()
  rawset(ToluaProbe, ".collector", saved)
  check_eq(live(), before, "the registered collector freed the object")
end)

test("user data too small for a box are no object", function()
  local p = newproxy()
  local cases = {
    { "takeownership", tolua.takeownership, args(p) },
    { "releaseownership", tolua.releaseownership, args(p) },
    { "cast", tolua.cast, args(p, "VeVector3") },
    { "a method", VeVector3.Length, args(p) },
    { "a getter", VeVector3[".get"].x, args(p) },
    { "__newindex", VeVector3.__newindex, args(p, "x", 1) },
    { "an operator", VeVector3.__add, args(p, VeVector3()) },
  }
  for _, c in ipairs(cases) do
    local ok, result = pcall(c[2], unpack(c[3], 1, c[3].n))
    check(not ok or result == nil or result == false, c[1] .. ": " .. tostring(result))
  end
end)
