-- The binding tool chain: what every generated package does with arguments,
-- errors and ownership, shown on the small test package ToluaTest.

local probe = ToluaProbe()

test("numbers are truncated toward zero to the parameter's width", function()
  local cases = {
    { "AsInt", 3.7, 3 }, { "AsInt", -3.9, -3 }, { "AsInt", 2^31, -2^31 },
    { "AsInt", 2^32 + 7, 7 }, { "AsInt", 0/0, 0 }, { "AsInt", 1/0, 0 },
    { "AsUInt", -1, 4294967295 }, { "AsUInt", 2^32 + 5, 5 },
    { "AsByte", 257.9, 1 }, { "AsByte", -1, 255 },
    { "AsShort", -32769, 32767 },
    { "AsInt64", 2^53, 2^53 }, { "AsInt64", 2^63, -2^63 }, { "AsInt64", 2^64 + 2^12, 2^12 },
    { "AsColour", 2.5, 2 },
    { "AsFloat", 0.1, 0.10000000149011612 },
    { "AsInt", "12", 12 },
  }
  for _, c in ipairs(cases) do
    check_eq(probe[c[1]](probe, c[2]), c[3], c[1] .. "(" .. tostring(c[2]) .. ")")
  end
end)

test("arguments of the wrong kind raise the argument error", function()
  local item = ToluaItem(1)
  local cases = {
    -- function, arguments, expected text
    { "ByRef", args(probe, nil), "argument #2 is 'nil'; 'value' expected." },
    { "ByValue", args(probe, nil), "argument #2 is 'nil'; 'value' expected." },
    { "ByRef", args(probe), "argument #2 is '[no object]'; 'const ToluaItem' expected." },
    { "ByRef", args(probe, item, 2), "argument #3 is 'number'; '[no object]' expected." },
    { "ByRef", args(probe, probe), "argument #2 is 'ToluaProbe'; 'const ToluaItem' expected." },
    { "ByRef", args(3, item), "argument #1 is 'number'; 'const ToluaProbe' expected." },
    { "AsInt", args(probe, "x"), "argument #2 is 'string'; 'number' expected." },
    { "AsInt", args(probe, {}), "argument #2 is 'table'; 'number' expected." },
    { "AsBool", args(probe, 1), "argument #2 is 'number'; 'boolean' expected." },
    { "SumNumbers", args(probe, 5), "argument #2 is 'number'; 'table' expected." },
    { "SumNumbers", args(probe, { 1, 2 }), "argument #2 is array of 'table'; array of 'number' expected." },
    { "SumNumbers", args(probe, { 1, 2, "x" }), "argument #2 is array of 'table'; array of 'number' expected." },
    { "SumItems", args(probe, { item }), "argument #2 is array of 'table'; array of 'ToluaItem' expected." },
    { "SumItems", args(probe, { item, probe }), "argument #2 is array of 'table'; array of 'ToluaItem' expected." },
    { "SumItems", args(probe, { item, 7 }), "argument #2 is array of 'table'; array of 'ToluaItem' expected." },
    { "FillItems", args(probe, { item, { value = 1 } }), "array of 'ToluaItem' expected." },
    { "GetLive", args(), "argument #1 is '[no object]'; 'ToluaProbe' expected." },
  }
  for _, c in ipairs(cases) do
    local f = ToluaProbe[c[1]]
    local err = check_error(c[3], f, unpack(c[2], 1, c[2].n))
    check(string.find(err, "error in function '" .. c[1] .. "'.", 1, true), err)
  end
  check(probe:SumItems({ item, item }) == 2)
  check(probe:SumNumbers({ 1, 2, 4 }) == 7)
end)

test("a missing object raises the self error", function()
  check_error("invalid 'self' in function 'ByRef'", ToluaProbe.ByRef, nil, ToluaItem(1))
  check_error("invalid 'self' in function 'operator+'", ToluaItem[".add"], nil, ToluaItem(1))
  check_error("invalid 'self' in accessing variable 'count'", function()
    return ToluaProbe.count
  end)
end)

test("objects read by pointer may be nil, objects read by reference may not", function()
  check_eq(probe:IsMissing(nil), true)
  check_eq(probe:IsMissing(ToluaItem()), false)
  check_error("argument #2 is 'nil'", ToluaProbe.Bump, probe, nil)
end)

test("variables", function()
  local p = ToluaProbe()
  p.count = 7.9
  check_eq(p.count, 7)
  p.item = ToluaItem(4)
  check_eq(p.item.value, 4)
  check_error("invalid type in variable assignment.", function() p.count = "x" end)
  check_error("value is 'nil'; 'value' expected.", function() p.item = nil end)
  check_eq(p.item.value, 4)
end)

test("overloads: the last registered is tried first, then the ones before it", function()
  check_eq(probe:Pick(ToluaItem(1)), 2)
  check_eq(probe:Pick(1), 1)
  check_eq(probe:Pick(), 0)
  local err = check_error("error in function 'Pick'.", probe.Pick, probe, "text")
  -- the first registered overload reports: it takes no argument
  check(string.find(err, "argument #2 is 'string'; '[no object]' expected.", 1, true), err)
  check_eq(probe:Defaults(), 12)
  check_eq(probe:Defaults(ToluaItem(3)), 32)
  check_eq(probe:Defaults(ToluaItem(3), ToluaItem(4)), 34)
end)

test("results: in/out numbers, written arrays, new values", function()
  local low, high = probe:MinMax(0, 0)
  check_eq(low, 1)
  check_eq(high, 2)
  check_error("error in function 'MinMax'.", probe.MinMax, probe)
  local items = { ToluaItem(), ToluaItem() }
  probe:FillItems(items)
  check_eq(items[1].value, 10)
  check_eq(items[2].value, 20)
  check_eq(probe:Make(5).value, 5)
  local item = ToluaItem(1)
  probe:Bump(item)
  check_eq(item.value, 2)
end)

test("VeString: Lua strings in and out, nil reads as the empty string", function()
  local r, again = probe:Echo("ab")
  check_eq(r, "ab!")
  check_eq(again, "ab", "a string read by reference is returned again")
  r, again = probe:Echo(nil)
  check_eq(r, "!")
  check_eq(again, "")
  check_eq(probe:Echo(12), "12!")
  check_eq(probe:Shout("x"), "x!")
  check_error("argument #2 is 'table'; 'string' expected.", probe.Echo, probe, {})
  check_error("argument #2 is '[no object]'; 'string' expected.", probe.Echo, probe)
end)

test("operators", function()
  local a, b = ToluaItem(1), ToluaItem(2)
  check_eq((a + b).value, 3)
  check_eq(ToluaItem[".sub"](a).value, -1)
  check(a == ToluaItem(1))
  check(a ~= b)
  check(a == ToluaItem.ONE and ToluaItem.ONE == a, "a read-only object compares through .eq")
  check(ToluaItem.ONE ~= b)
  check(a ~= probe, "objects of other classes are unequal, without an error")
  check_error("Attempt to perform operation on an invalid operand", function() return 2 + a end)
  check_error("error in function '.add'.", function() return a + 2 end)
  check_error("error in function '.add'.", ToluaItem[".add"], a, nil)
end)

test("construction and ownership", function()
  collectgarbage()
  local live = ToluaProbe:GetLive()
  local owned = ToluaProbe:new()
  local collected = ToluaProbe:new_local()
  local called = ToluaProbe()
  check_eq(ToluaProbe:GetLive(), live + 3)
  collected, called = nil, nil
  collectgarbage()
  check_eq(ToluaProbe:GetLive(), live + 1, "only the object from new survives")
  owned:delete()
  check_eq(ToluaProbe:GetLive(), live)
  check_error("error in function 'new'.", ToluaProbe.new, ToluaProbe, 1)
  check_error("argument #1 is '[no object]'", ToluaProbe.new)
  check(ToluaProbe.chunk_ran, "the embedded chunk ran")
  check_eq(ToluaProbe.chunk, "15 mod 16", "a chunk of any length runs")
end)

test("a deleted object is no longer used or freed again", function()
  collectgarbage()
  local live = ToluaProbe:GetLive()
  local p = ToluaProbe()
  p:delete()
  check_eq(ToluaProbe:GetLive(), live)
  check_error("invalid 'self' in function 'AsInt'", p.AsInt, p, 1)
  check_error("invalid 'self' in function 'delete'", p.delete, p)
  check_error("invalid 'self' in accessing variable 'count'", function() return p.count end)
  -- A new object may take the freed address; it must get a Lua value of its own.
  local fresh = {}
  for i = 1, 8 do fresh[i] = ToluaProbe() end
  for i = 1, 8 do check(fresh[i] ~= p) check_eq(fresh[i]:AsInt(i), i) end
  p, fresh = nil, nil
  collectgarbage()
  check_eq(ToluaProbe:GetLive(), live)
  local q = ToluaProbe:new()
  tolua.takeownership(q)
  q = nil
  collectgarbage()
  check_eq(ToluaProbe:GetLive(), live)
end)

test("delete and takeownership free only what the script made or Lua owns", function()
  local engine = ToluaProbe:Engine()
  engine.count = 5
  collectgarbage()
  local live = ToluaProbe:GetLive()
  local probe, pair = ToluaProbe(), ToluaPair()
  probe.item = ToluaItem(3)
  pair.first = ToluaItem(4)
  local cases = {
    -- what, object, how to tell it is intact
    { "an engine object", engine, function(o) return o.count == 5 and o:AsInt(2) == 2 end },
    { "a borrowed pointer result", probe:Borrow(), function(o) return o.value == 3 end },
    { "a variable of an object", probe.item, function(o) return o.value == 3 end },
    { "a variable at its object's own address", pair.first, function(o) return o.value == 4 end },
    { "a constant", ToluaItem.ONE, function(o) return o.value == 1 end },
  }
  for _, c in ipairs(cases) do
    local what, o, intact = c[1], c[2], c[3]
    local err = check_error("error in function 'delete'.", o.delete, o)
    check(tolua.type(o):sub(1, 6) == "const " or string.find(err, "'object that the script owns' expected", 1, true)
          or string.find(err, "'object that is not borrowed' expected", 1, true), what .. ": " .. err)
    err = check_error("error in function 'takeownership'.", tolua.takeownership, o)
    check(string.find(err, "'object that the script owns' expected", 1, true), what .. ": " .. err)
    collectgarbage()
    check(intact(o), what .. " is left alone")
  end
  check_eq(ToluaProbe:GetLive(), live + 1, "only the probe made here")
  check(pair.first.value == 4 and pair.second.value == 0, "the pair is intact")
  probe, pair, cases = nil, nil, nil
  -- Members read from variables hold their object, which goes cycles later.
  for _ = 1, 4 do collectgarbage() end
  check_eq(ToluaProbe:GetLive(), live)

  -- What the script made or Lua owns is freed once, by delete or the collector.
  local made = {
    { "new", function() return ToluaProbe:new() end, false },
    { "a factory result", function() return ToluaProbe:Create() end, false },
    { "new_local", function() return ToluaProbe:new_local() end, true },
    { "the class call", function() return ToluaProbe() end, true },
  }
  for _, c in ipairs(made) do
    local what, make, collected = c[1], c[2], c[3]
    local o = make()
    check_eq(ToluaProbe:GetLive(), live + 1, what)
    o:delete()
    check_eq(ToluaProbe:GetLive(), live, what .. ": delete frees it")
    check_error("invalid 'self' in function 'delete'", o.delete, o)
    check_error("error in function 'takeownership'.", tolua.takeownership, o)
    o = nil
    collectgarbage()
    check_eq(ToluaProbe:GetLive(), live, what .. ": freed once")
    o = make()
    if collected then
      check_eq(tolua.takeownership(o), false, what .. ": Lua owns it already")
    else
      check_eq(tolua.takeownership(o), true, what)
    end
    o = nil
    collectgarbage()
    check_eq(ToluaProbe:GetLive(), live, what .. ": collected once")
  end
  check_eq(ToluaProbe:Engine().count, 5, "the engine object lives on")
end)

test("an object that dies reads as missing in every state, with what was borrowed from it", function()
  local engine = ToluaProbe:Engine()
  engine.count = 7
  local item = engine.item
  check_eq(ToluaProbe:RunInSecondState("kept = ToluaProbe:Engine() item = kept.item return kept.count"), "7")
  local dead = {
    { function() return engine.count end, args(), "invalid 'self' in accessing variable 'count'" },
    { engine.AsInt, args(engine, 1), "invalid 'self' in function 'AsInt'" },
    { function() return item.value end, args(), "invalid 'self' in accessing variable 'value'" },
  }
  -- Twice in a row, and again once the address stands for a new object.
  for round = 1, 3 do
    ToluaProbe:EngineDies()
    check_errors(dead)
    check_eq(ToluaProbe:RunInSecondState("return (pcall(function() return kept.count end))") ..
             ToluaProbe:RunInSecondState("return (pcall(function() return item.value end))"), "falsefalse")
    local again = ToluaProbe:Engine()
    check(not rawequal(again, engine) and not rawequal(again.item, item), "a new object gets Lua values of its own")
    check_eq(again.count + again.item.value, 7)
    check_eq(ToluaProbe:RunInSecondState("kept = ToluaProbe:Engine() item = kept.item return kept.count"), "7")
    engine, item = again, again.item
    dead = {
      { function() return engine.count end, args(), "invalid 'self' in accessing variable 'count'" },
      { function() return item.value end, args(), "invalid 'self' in accessing variable 'value'" },
    }
  end

  -- A state closed while it holds the object is left alone.
  ToluaProbe:CloseSecondState()
  ToluaProbe:EngineDies()
  check_errors(dead)
  check_eq(ToluaProbe:RunInSecondState("return ToluaProbe:Engine().count"), "7")
  ToluaProbe:CloseSecondState()
  ToluaProbe:EngineDies()

  -- Values of other classes at the same address die too.
  local pair, first = ToluaProbe:EnginePair(), ToluaProbe:EnginePairFirst()
  check(rawequal(pair.first, first), "the member and the pushed pointer share a value")
  ToluaProbe:EnginePairDies()
  check_error("invalid 'self' in accessing variable 'second'", function() return pair.second end)
  check_error("invalid 'self' in accessing variable 'value'", function() return first.value end)
  check_eq(ToluaProbe:EnginePairFirst().value + ToluaProbe:EnginePair().second.value, 0)
end)

test("an object that C++ destroys is never freed again by Lua", function()
  collect()
  local live = ToluaProbe:GetLive()
  local made = {
    -- how it was made, and whether Lua owned it
    { "new", function() return ToluaProbe:new() end },
    { "the class call", function() return ToluaProbe() end },
    { "new, then taken over", function() local o = ToluaProbe:new() tolua.takeownership(o) return o end },
  }
  for _, c in ipairs(made) do
    local o = c[2]()
    local item = o.item
    ToluaProbe:Destroy(o)
    check_eq(ToluaProbe:GetLive(), live, c[1])
    check_error("invalid 'self' in function 'AsInt'", o.AsInt, o, 1)
    check_error("invalid 'self' in accessing variable 'value'", function() return item.value end)
    check_error("error in function 'takeownership'.", tolua.takeownership, o)
    o, item = nil, nil
    collect()
    check_eq(ToluaProbe:GetLive(), live, c[1] .. ": not freed again")
  end
end)
