-- The handles package: the fifteen counted-pointer classes, their two
-- constructor forms, Null, delete, get and unique; ownership of handles and
-- of the objects they are made from; owners told when a release leaves one
-- count.

local classes = {
  { "VeCountedPtr_VeGPUSamplingResourceView_", "VeGPUSamplingResourceView" },
  { "VeCountedPtr_VeGPUDepthStencilResourceView_", "VeGPUDepthStencilResourceView" },
  { "VeCountedPtr_VeGPURenderableResourceView_", "VeGPURenderableResourceView" },
  { "VeCountedPtr_VeGPUTexture2DArray_", "VeGPUTexture2DArray" },
  { "VeCountedPtr_VeGPUTextureCube_", "VeGPUTextureCube" },
  { "VeCountedPtr_VeGPUTexture3D_", "VeGPUTexture3D" },
  { "VeCountedPtr_VeMemoryBuffer_", "VeMemoryBuffer" },
  { "VeCountedPtr_VeAnimationCurve_", "VeAnimationCurve" },
  { "VeCountedPtr_VeImageData2D_", "VeImageData2D" },
  { "VeCountedPtr_VeGPUVertexBuffer_", "VeGPUVertexBuffer" },
  { "VeCountedPtr_VeGPUIndexBuffer_", "VeGPUIndexBuffer" },
  { "VeCountedPtr_VeConstantBuffer_", "VeConstantBuffer" },
  { "VeCountedPtr_VeGPUTexture_", "VeGPUTexture" },
  { "VeCountedPtr_VeGPUResource_", "VeGPUResource" },
  { "VeCountedPtr_VeEffect_", "VeEffect" },
}

-- An object held through a view goes a cycle after the view: collect a few.
test("every class: empty handles from Null, new, new_local, the call and copies", function()
  for _, c in ipairs(classes) do
    local class, typename = _G[c[1]], "VeCountedPtr<" .. c[2] .. ">"
    check(class, c[1])
    for _, h in ipairs({ class:Null(), class(), class:new_local(), class(nil, nil), class(class:Null()) }) do
      check_eq(tolua.type(h), typename)
      check_eq(h:get(), nil, c[1] .. " get")
      check_eq(h:unique(), true, c[1] .. " unique")
    end
    local owned = class:new()
    local copy = class:new(owned)
    check_eq(copy:get(), nil, "a copy of an empty handle is empty")
    copy:delete()
    owned:delete()
    check_error("invalid 'self' in function 'delete'", owned.delete, owned)
    local cases = {
      { "new", class.new, args(class, 1) },
      { "new", class.new, args(class, nil, nil, nil) },
      { "Null", class.Null, args(class, 1) },
      { "delete", class.delete, args(class(), 1) },
      { "get", class.get, args(class(), 1) },
      { "unique", class.unique, args(class(), class()) },
    }
    for _, e in ipairs(cases) do
      check_error("error in function '" .. e[1] .. "'.", e[2], unpack(e[3], 1, e[3].n))
    end
    for _, name in ipairs({ "delete", "get", "unique" }) do
      check_error("invalid 'self' in function '" .. name .. "'", class[name], nil)
    end
  end
end)

test("a handle of another class is refused, related element types or not", function()
  local array = VeCountedPtr_VeGPUTexture2DArray_:Null()
  local err = check_error("error in function 'new'.", VeCountedPtr_VeGPUTexture_, array)
  -- The copy form refuses it and hands over to the (object, owner) form, which reports.
  check(string.find(err, "argument #2 is 'VeCountedPtr<VeGPUTexture2DArray>'; 'VeGPUTexture' expected.", 1, true), err)
  check_error("error in function 'new'.", VeCountedPtr_VeGPUResource_.new, VeCountedPtr_VeGPUResource_, VeCountedPtr_VeGPUTexture_())
  check_error("error in function 'new'.", VeCountedPtr_VeEffect_, VeImageData2D())
  check_error("error in function 'new'.", VeCountedPtr_VeEffect_, UtilTestEffect(), UtilTestOwner())
  check_error("error in function 'new'.", VeCountedPtr_VeImageData2D_, VeCountedPtr_VeEffect_())
end)

test("counts: copies share the object, unique follows them", function()
  local h = VeCountedPtr_VeImageData2D_(VeImageData2D(2, 2, 1))
  check_eq(h:unique(), true)
  local copy = VeCountedPtr_VeImageData2D_(h)
  check_eq(h:unique(), false)
  check_eq(copy:unique(), false)
  check(rawequal(copy:get(), h:get()), "one object, one Lua value")
  copy = nil
  collect()
  check_eq(h:unique(), true, "collecting the copy releases its count")
  local script = VeCountedPtr_VeImageData2D_:new(h)
  check_eq(h:unique(), false)
  script:delete()
  check_eq(h:unique(), true, "deleting the copy releases its count")
  local other = VeCountedPtr_VeImageData2D_:new_local(h)
  check_eq(other:get():GetWidth(), 2)
end)

test("the last release deletes the object through its virtual destructor", function()
  collect()
  local effects, curves = UtilTestEffect:GetLive(), UtilTestCurve:GetLive()
  local a = VeCountedPtr_VeEffect_:new(UtilTestEffect:new())
  local b = VeCountedPtr_VeEffect_(a)
  local curve = VeCountedPtr_VeAnimationCurve_(UtilTestCurve())
  check_eq(UtilTestEffect:GetLive(), effects + 1)
  a:delete()
  check_eq(UtilTestEffect:GetLive(), effects + 1, "b still counts")
  b = nil
  curve = nil
  collect()
  check_eq(UtilTestEffect:GetLive(), effects)
  check_eq(UtilTestCurve:GetLive(), curves)
  -- A handle deleted first and collected later releases once.
  local c = VeCountedPtr_VeAnimationCurve_(UtilTestCurve())
  c:delete()
  check_eq(UtilTestCurve:GetLive(), curves)
  c = nil
  collect()
  check_eq(UtilTestCurve:GetLive(), curves)
end)

test("a handle takes over the object it is made from", function()
  collect()
  local live = UtilTestEffect:GetLive()
  -- A Lua-owned object leaves the collector: only the handle frees it.
  local image = VeImageData2D(2, 2, 1)
  check(rawequal(VeCountedPtr_VeImageData2D_(image):get(), image), "the object's Lua value stays, as a view")
  local effect = UtilTestEffect()
  local h = VeCountedPtr_VeEffect_(effect)
  local err = check_error("error in function 'delete'.", effect.delete, effect)
  check(string.find(err, "'object that is not borrowed' expected", 1, true), err)
  local weak = setmetatable({ h }, { __mode = "v" })
  h = nil
  collect()
  check(weak[1] ~= nil, "the object keeps its handle alive")
  check_eq(UtilTestEffect:GetLive(), live + 1)
  effect = nil
  collect()
  check_eq(weak[1], nil)
  check_eq(UtilTestEffect:GetLive(), live, "freed once, by the handle")

  -- A script-owned object is the handle's from then on.
  local mine = UtilTestEffect:new()
  local held = VeCountedPtr_VeEffect_:new(mine)
  check_error("error in function 'delete'.", mine.delete, mine)
  held:delete()
  check_eq(UtilTestEffect:GetLive(), live)
  check_error("invalid 'self' in function 'delete'", mine.delete, mine)
end)

test("an object from a handle gives a second handle on the same count", function()
  collect()
  local live = UtilTestEffect:GetLive()
  local h = VeCountedPtr_VeEffect_:new(UtilTestEffect())
  local again = VeCountedPtr_VeEffect_(h:get())
  check_eq(h:unique(), false, "shared, not counted twice")
  again = nil
  collect()
  check_eq(h:unique(), true)
  h:delete()
  check_eq(UtilTestEffect:GetLive(), live)
  -- An object that something else holds cannot be wrapped.
  local owner = UtilTestOwner()
  check_error("holds no buffer", owner.Peek, owner)
  local share = owner:Share(4)
  -- (a plain pointer first: the reference result makes the same Lua value a view)
  for _, peek in ipairs({ owner.PeekPointer, owner.Peek }) do
    local err = check_error("error in function 'new'.", VeCountedPtr_VeMemoryBuffer_, peek(owner))
    check(string.find(err, "'object that nothing else holds' expected", 1, true), err)
  end
  check_eq(owner:GetCount(), 2)
  share = nil
  collect()
  owner:Drop()
end)

test("get: a view that keeps its handle alive and goes with its delete", function()
  local object = VeCountedPtr_VeImageData2D_(VeImageData2D(3, 1, 1)):get()
  collect()
  check_eq(object:GetWidth(), 3, "the handle lives while its object is held")
  check_eq(tolua.type(object), "VeImageData2D")
  check_error("error in function 'delete'.", object.delete, object)
  local h = VeCountedPtr_VeImageData2D_:new(VeImageData2D(2, 1, 1))
  local view = h:get()
  h:delete()
  check_error("invalid 'self' in function 'GetWidth'", view.GetWidth, view)
  -- A buffer's block goes with its handle's last count.
  local b = VeCountedPtr_VeMemoryBuffer_:new(VeMemoryBuffer:Allocate(8))
  local p = b:get():GetData()
  local f = VeFile:Open(test_tmpdir() .. "/handles.bin", "w+b")
  tolua.takeownership(f)
  check_eq(f:Write(p, 8), true)
  b:delete()
  check_error("'block of a memory buffer' expected", f.Write, f, p, 1)
end)

test("owners: a release that leaves one count tells the owner", function()
  local owner = UtilTestOwner()
  local h = owner:Share(16)
  check_eq(tolua.type(h), "VeCountedPtr<VeMemoryBuffer>")
  check_eq(owner:GetCount(), 2)
  check_eq(h:get():GetSize(), 16)
  h:delete()
  check_eq(owner.releases, 1)
  check_eq(owner:GetCount(), 1, "the owner's release keeps the object")
  local again = owner:Share(16)
  again = nil
  collect()
  check_eq(owner.releases, 2, "collection releases as delete does")
  owner:Drop()
  -- The (object, owner) form names the owner of a new count: an engine object.
  local engine = UtilTestOwner:Engine()
  local before = engine.releases
  local made = VeCountedPtr_VeMemoryBuffer_:new(VeMemoryBuffer:Allocate(4), engine)
  local copy = VeCountedPtr_VeMemoryBuffer_:new(made)
  copy:delete()
  check_eq(engine.releases, before + 1)
  made:delete()
  check_eq(engine.releases, before + 1, "the last release deletes without telling")
end)

test("owners: a handle refuses an owner that the script made", function()
  -- Such an owner can go while handles still name it: the last release but
  -- one would then call freed memory.
  local ways = {
    { function() return UtilTestOwner() end, function(owner) end },  -- collected
    { function() return UtilTestOwner:new() end, function(owner) owner:delete() end },
    { function() return UtilTestOwnerHolder():Get() end, function(owner) end },  -- a view, collected
  }
  for _, way in ipairs(ways) do
    local owner = way[1]()
    local buffer = VeMemoryBuffer:Allocate(4)
    local err = check_error("error in function 'new'.", function()
      local h = VeCountedPtr_VeMemoryBuffer_(buffer, owner)
      local copy = VeCountedPtr_VeMemoryBuffer_(h)
      way[2](owner)
      owner = nil
      collect()
      copy = nil
      collect()
    end)
    check(string.find(err, "argument #3 is 'UtilTestOwner'; 'owner that the script did not make' expected", 1, true), err)
    if owner then way[2](owner) end
    check_eq(VeCountedPtr_VeMemoryBuffer_(buffer):get():GetSize(), 4, "the object was not taken")
  end
end)
