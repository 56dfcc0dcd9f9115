-- Every bound function of the packages a test host opens (engine packages
-- and test packages alike) called with random argument lists: a seeded run,
-- a few hundred calls per function, each under pcall. Wrong arguments must
-- give Lua errors; the run passes when the process survives it (the
-- sanitizer build checks memory on the way) and the packages still work
-- afterwards. Every host runs it.

local SEED = tonumber(os.getenv("VELKO_RANDOM_SEED") or "") or 20261227
local CALLS = tonumber(os.getenv("VELKO_RANDOM_CALLS") or "") or 200
math.randomseed(SEED)

if GPUTestOpenDevice then
  check(GPUTestOpenDevice(), "a device on the windowless context")
end

-- The GPU package names VeImageData2D without binding it; opened after the
-- util package, which binds it, it leaves util's collector in place.
if GPUTestOpenDevice and VeImageData2D and VeGetCurrentMemoryUsage then
  test("a class another package only names keeps its collector", function()
    collect()
    local before = VeGetCurrentMemoryUsage()
    for _ = 1, 100 do local image = VeImageData2D() end
    collect()
    check_eq(VeGetCurrentMemoryUsage(), before, "memory in use after the images are collected")
  end)
end

-- Global functions of the packages: C functions that are not Lua's own.
local lua_globals = {}
for name in ("assert collectgarbage dofile error gcinfo getfenv getmetatable ipairs load loadfile " ..
             "loadstring module newproxy next pairs pcall print rawequal rawget rawset require select " ..
             "setfenv setmetatable tonumber tostring type unpack xpcall test_tmpdir"):gmatch("%S+") do
  lua_globals[name] = true
end

local function classes()
  local list = {}
  for name, v in pairs(_G) do
    if type(v) == "table" and tostring(tolua.type(v)):sub(1, 6) == "class " then
      list[#list + 1] = name
    end
  end
  table.sort(list)
  return list
end

-- Every C function reachable from a class table: its own fields, its
-- variables' getters and setters, and the events of its metatable.
local function functions(names)
  local list = {}
  local function add(label, f)
    if type(f) == "function" then list[#list + 1] = { label, f } end
  end
  for _, name in ipairs(names) do
    local class = _G[name]
    local keys = {}
    for k in pairs(class) do
      if type(k) == "string" then keys[#keys + 1] = k end
    end
    table.sort(keys)
    for _, k in ipairs(keys) do
      local v = rawget(class, k)
      if (k == ".get" or k == ".set") and type(v) == "table" then
        local vars = {}
        for var in pairs(v) do vars[#vars + 1] = var end
        table.sort(vars)
        for _, var in ipairs(vars) do add(name .. k .. "." .. var, v[var]) end
      else
        add(name .. "." .. k, v)
      end
    end
  end
  local globals = {}
  for name, v in pairs(_G) do
    if type(v) == "function" and not lua_globals[name] and debug.getinfo(v, "S").what == "C" then
      globals[#globals + 1] = name
    end
  end
  table.sort(globals)
  for _, name in ipairs(globals) do add(name, _G[name]) end
  for _, k in ipairs({ "type", "takeownership", "releaseownership", "cast", "inherit", "setpeer", "getpeer" }) do
    add("tolua." .. k, tolua[k])
  end
  return list
end

local names = classes()
local list = functions(names)
if GPUTestOpenDevice and WindowTestOpen then
  check(#list > 300, "the six engine packages bind hundreds of functions, found " .. #list)
else
  check(#list > 0, "the host's packages bind functions")
end

-- The values arguments are drawn from: plain values of every kind, class
-- tables, foreign user data, and objects the calls themselves returned.
local plain = {
  nil, true, false, 0, 1, -1, 2, 3, 7, 16, 255, 256, 65536, 0.5, -0.25, 1e9, -1e9, 2^31, -2^31, 2^32,
  2^53, 2^63, 1e300, -1e300, 0/0, 1/0, -1/0, "", "x", "12", "-3", "a/b", string.rep("long ", 200),
  {}, { 1, 2, 3 }, { "a", "b" }, { {}, {} }, function() end, io.stdout, coroutine.create(function() end),
}
local plainCount = 40
local objects = {}
for _, name in ipairs(names) do objects[#objects + 1] = _G[name] end
-- Every object a call returned, handed to the collector at the end: objects
-- from "new" and from factories are the script's to free.
local made = {}
local function remember(v)
  if type(v) == "userdata" then
    made[#made + 1] = v
    if #objects < 400 then objects[#objects + 1] = v end
  end
end
for _, name in ipairs(names) do
  local ok, v = pcall(_G[name])
  if ok then remember(v) end
end

local function pick()
  local r = math.random()
  if r < 0.45 or #objects == 0 then return plain[math.random(plainCount)] end
  if r < 0.55 then
    local t = {}
    for i = 1, math.random(0, 3) do t[i] = objects[math.random(#objects)] end
    return t
  end
  return objects[math.random(#objects)]
end

local calls, failures = 0, 0
for _, entry in ipairs(list) do
  local label, f = entry[1], entry[2]
  for _ = 1, CALLS do
    local n = math.random(0, 5)
    local a = {}
    for i = 1, n do a[i] = pick() end
    local results = { pcall(f, unpack(a, 1, n)) }
    calls = calls + 1
    if results[1] then
      for i = 2, #results do remember(results[i]) end
    else
      failures = failures + 1
      if type(results[2]) ~= "string" then
        error(label .. ": an error without a message: " .. tostring(results[2]))
      end
    end
  end
  -- Objects die between functions too, in whatever order the collector finds.
  if math.random() < 0.1 then objects = { unpack(objects, 1, math.random(#objects)) } collectgarbage() end
end
for _, o in ipairs(made) do pcall(tolua.takeownership, o) end
objects, made = nil, nil
collect()

io.write(string.format("%d functions, %d calls, %d failed\n", #list, calls, failures))
test("every bound function survives random arguments", function()
  check(calls == #list * CALLS, "every call ran")
  check(failures > 0 and failures < calls, "some calls fail, some succeed")
  -- The packages still work.
  if VeVector3 then check_near((VeVector3(1, 2, 2) + VeVector3(0, 0, 0)):Length(), 3) end
  if VeGPUResourceManager then check(VeGPUResourceManager:GetPtr() ~= nil, "the resource manager lives") end
end)
