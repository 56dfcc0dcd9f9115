-- The whole-demo benchmark's peer: the sample demo's scene as LÖVE draws it,
-- from the data orrery_data writes for it (the same vertex and index arrays,
-- texels and curve keys). Every frame, as the demo does: the curves are
-- evaluated (linear keys, quaternions normalised, the fly-path's
-- orientation by slerp), the bone matrices composed and sent as 4x3 rows,
-- the morph target weighted into a float canvas that the sun's vertex shader
-- reads, the chunks drawn with per-pixel lighting from the two lights into
-- a depth-tested frame, then the sun's particles added over it (as
-- orrery_particles describes them: the sparks simulated here on the CPU, the
-- glow's motes placed in their vertex shader from the time), and the logo
-- blended over it all.
-- Arguments: <data directory> <frames> <width> <height>; a fixed step of
-- 1/30 s per frame. Prints "RENDERER <renderer string>" and "FRAMES <n>".

local dataDir = arg[#arg - 3]
local frameCount = tonumber(arg[#arg - 2])
local step = 1 / 30
-- ORRERY_PEER_SHOT=<frame>: that frame is also written as PeerFrame.png.
local shotFrame = tonumber(os.getenv("ORRERY_PEER_SHOT"))

local function readFile(name)
  local file = assert(io.open(dataDir .. "/" .. name, "rb"))
  local bytes = file:read("*a")
  file:close()
  return bytes
end

local scene = assert(loadstring(readFile("scene.lua")))()

-- Curves -------------------------------------------------------------------

local BOOL, QUATERNION = 2, 6

-- The key interval holding t (clamped to the keys) and the weight in it.
local function findKeys(keys, t)
  local n = #keys
  if t <= keys[1][1] then return keys[1], keys[1], 0 end
  if t >= keys[n][1] then return keys[n], keys[n], 0 end
  local lo, hi = 1, n
  while hi - lo > 1 do
    local mid = math.floor((lo + hi) / 2)
    if keys[mid][1] <= t then lo = mid else hi = mid end
  end
  local a, b = keys[lo], keys[hi]
  local span = b[1] - a[1]
  return a, b, span > 0 and (t - a[1]) / span or 0
end

local function slerp(a, b, w, out)
  local dot = a[2] * b[2] + a[3] * b[3] + a[4] * b[4] + a[5] * b[5]
  local sign = 1
  if dot < 0 then dot, sign = -dot, -1 end
  local wa, wb = 1 - w, w
  if dot < 0.9995 then
    local angle = math.acos(dot)
    local s = math.sin(angle)
    wa, wb = math.sin((1 - w) * angle) / s, math.sin(w * angle) / s
  end
  for i = 1, 4 do out[i] = wa * a[i + 1] + sign * wb * b[i + 1] end
  return out
end

-- The curve's value at t into out (numbers 1..n; quaternions w, x, y, z).
local function evaluate(curve, t, out)
  local a, b, w = findKeys(curve.keys, t)
  if curve.type == BOOL then
    out[1] = a[2]
    return out
  end
  if curve.type == QUATERNION and curve.slerp then
    return slerp(a, b, w, out)
  end
  for i = 2, #a do out[i - 1] = a[i] + (b[i] - a[i]) * w end
  if curve.type == QUATERNION then
    local l = math.sqrt(out[1] ^ 2 + out[2] ^ 2 + out[3] ^ 2 + out[4] ^ 2)
    if l > 0 then for i = 1, 4 do out[i] = out[i] / l end end
  end
  return out
end

-- Matrices: 16 numbers, row r column c at 4 r + c + 1.

local function transform(tx, ty, tz, q, out)
  local w, x, y, z = q[1], q[2], q[3], q[4]
  out[1], out[2], out[3], out[4] = 1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), tx
  out[5], out[6], out[7], out[8] = 2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), ty
  out[9], out[10], out[11], out[12] = 2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), tz
  out[13], out[14], out[15], out[16] = 0, 0, 0, 1
  return out
end

local function multiply(a, b, out)
  for r = 0, 3 do
    for c = 1, 4 do
      out[4 * r + c] = a[4 * r + 1] * b[c] + a[4 * r + 2] * b[4 + c] + a[4 * r + 3] * b[8 + c] + a[4 * r + 4] * b[12 + c]
    end
  end
  return out
end

-- Bones ----------------------------------------------------------------------

local boneNames = { "Root", "Arm1", "Arm2", "Arm3", "Planet1", "Planet2", "Planet3", "Moon" }
local boneParents = { 0, 1, 1, 1, 2, 3, 4, 7 }
local bindTranslation = {}
for b = 1, scene.numBones do bindTranslation[b] = { 0, 0, 0 } end
local bones = {}
for b, name in ipairs(boneNames) do
  bones[b] = {
    translate = scene.animation["bone." .. name .. ".translate"],
    rotate = scene.animation["bone." .. name .. ".rotate"],
    world = {}, skin = {}, local_ = {},
  }
end
-- The bind transforms are translations: the rest pose of each bone's origin.
local planetsOrbit = {}
do
  local v = {}
  for i = 1, 3 do
    evaluate(bones[4 + i].translate, 0, v)
    planetsOrbit[i] = v[1]
    bindTranslation[4 + i] = { v[1], 0, 0 }
  end
  evaluate(bones[8].translate, 0, v)
  bindTranslation[8] = { planetsOrbit[3] + v[1], 0, 0 }
end

local boneRows = {}
for i = 1, 3 * scene.numBones do boneRows[i] = { 0, 0, 0, 0 } end
local t3, q4 = {}, {}
local function updateBones(t)
  for b = 1, scene.numBones do
    local bone = bones[b]
    evaluate(bone.translate, t, t3)
    evaluate(bone.rotate, t, q4)
    transform(t3[1], t3[2], t3[3], q4, bone.local_)
    local parent = boneParents[b]
    if parent > 0 then
      multiply(bones[parent].world, bone.local_, bone.world)
    else
      for i = 1, 16 do bone.world[i] = bone.local_[i] end
    end
  end
  for b = 1, scene.numBones do
    local m, bind = bones[b].world, bindTranslation[b]
    for r = 0, 2 do
      local row = boneRows[3 * (b - 1) + r + 1]
      row[1], row[2], row[3] = m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]
      -- World times the inverse bind translation.
      row[4] = m[4 * r + 4] - (m[4 * r + 1] * bind[1] + m[4 * r + 2] * bind[2] + m[4 * r + 3] * bind[3])
    end
  end
end

-- Resources --------------------------------------------------------------------

local function bytes(name) return love.data.newByteData(readFile(name)) end

local brassFormat = {
  { "VertexPosition", "float", 3 }, { "VertexNormal", "float", 3 }, { "VertexTexCoord", "float", 2 },
  { "BoneIndex", "float", 2 }, { "BoneWeight", "float", 2 },
}
local brassMesh = love.graphics.newMesh(brassFormat, bytes("brass_vb.bin"), "triangles", "static")
brassMesh:setVertexMap(bytes("brass_ib.bin"), "uint16")
local sunMesh = love.graphics.newMesh({ { "VertexPosition", "float", 3 }, { "VertexNormal", "float", 3 } },
  bytes("sun_vb.bin"), "triangles", "static")
sunMesh:setVertexMap(bytes("sun_ib.bin"), "uint16")
local sunTexels = love.graphics.newMesh({ { "MorphTexel", "float", 2 } }, bytes("sun_texels.bin"), "triangles", "static")
sunMesh:attachAttribute("MorphTexel", sunTexels)

local brassLevel0 = love.image.newImageData(scene.brassSize, scene.brassSize, "rgba8",
  love.data.newByteData(readFile("brass.bin"):sub(1, scene.brassSize * scene.brassSize * 4)))
local brassImage = love.graphics.newImage(brassLevel0, { mipmaps = true })
brassImage:setFilter("linear", "linear")
brassImage:setMipmapFilter("linear")
brassImage:setWrap("repeat", "repeat")
brassMesh:setTexture(brassImage)

local morphTarget = love.graphics.newImage(love.image.newImageData(scene.morphWidth, scene.morphHeight, "rgba32f",
  bytes("morph.bin")))
morphTarget:setFilter("nearest", "nearest")
local morphCanvas = love.graphics.newCanvas(scene.morphWidth, scene.morphHeight, { format = "rgba16f" })
morphCanvas:setFilter("nearest", "nearest")

local logoImage = love.graphics.newImage(love.image.newImageData(scene.logo.width, scene.logo.height, "rgba8",
  bytes("logo.bin")))
logoImage:setFilter("nearest", "nearest")

local lightingCode = [[
uniform int NumLights;
uniform vec4 LightPosition[4];
uniform vec4 LightColor[4];
uniform vec4 LightParams[4];
uniform vec4 LightDirection[4];
uniform vec4 LightConeAngles[4];
uniform vec4 Albedo;
uniform vec3 CameraPosition;
uniform float Ambient;
varying vec3 vWorld;
varying vec3 vNormal;
vec4 effect(vec4 colour, Image brassTexture, vec2 uv, vec2 screen)
{
    vec3 n = normalize(vNormal);
    vec3 toEye = normalize(CameraPosition - vWorld);
    vec3 brass = Texel(brassTexture, uv).rgb;
    vec3 albedo = Albedo.rgb * mix(vec3(1.0), brass, Albedo.a);
    vec3 diffuse = vec3(Ambient);
    vec3 shine = vec3(0.0);
    for (int i = 0; i < NumLights; ++i)
    {
        int type = int(LightParams[i].x);
        vec3 l = -LightDirection[i].xyz;
        float gain = 1.0;
        if (type != 1)
        {
            vec3 offset = LightPosition[i].xyz - vWorld;
            float d = length(offset);
            l = offset / max(d, 0.0001);
            float falloff = LightParams[i].y;
            if (falloff > 1.5) gain = 1.0 / max(d * d, 0.0001);
            else if (falloff > 0.5) gain = 1.0 / max(d, 0.0001);
        }
        if (type == 2)
        {
            float cosine = dot(-l, normalize(LightDirection[i].xyz));
            float outer = min(LightConeAngles[i].x, LightConeAngles[i].y);
            float inner = max(LightConeAngles[i].x, LightConeAngles[i].y);
            gain *= inner > outer ? clamp((cosine - outer) / (inner - outer), 0.0, 1.0) : step(outer, cosine);
        }
        float lambert = clamp(dot(n, l), 0.0, 1.0);
        diffuse += LightParams[i].z * LightColor[i].rgb * gain * lambert;
        vec3 h = normalize(l + toEye);
        shine += LightColor[i].rgb * gain * pow(clamp(dot(n, h), 0.0, 1.0), 24.0) * (lambert > 0.0 ? 1.0 : 0.0);
    }
    return vec4(albedo * diffuse + 0.35 * Albedo.a * shine, 1.0);
}
]]

local brassShader = love.graphics.newShader([[
#pragma language glsl3
uniform mat4 ViewProj;
uniform vec4 Bones[24];
attribute vec3 VertexNormal;
attribute vec2 BoneIndex;
attribute vec2 BoneWeight;
varying vec3 vWorld;
varying vec3 vNormal;
vec3 skin(int b, vec4 p) { return vec3(dot(Bones[3 * b], p), dot(Bones[3 * b + 1], p), dot(Bones[3 * b + 2], p)); }
vec4 position(mat4 transformProjection, vec4 vertexPosition)
{
    vec4 p = vec4(vertexPosition.xyz, 1.0);
    int b0 = int(BoneIndex.x), b1 = int(BoneIndex.y);
    vec3 world = BoneWeight.x * skin(b0, p);
    vec3 n = BoneWeight.x * skin(b0, vec4(VertexNormal, 0.0));
    if (BoneWeight.y > 0.0)
    {
        world += BoneWeight.y * skin(b1, p);
        n += BoneWeight.y * skin(b1, vec4(VertexNormal, 0.0));
    }
    vWorld = world;
    vNormal = n;
    return ViewProj * vec4(world, 1.0);
}
]], "#pragma language glsl3\n" .. lightingCode)

local sunShader = love.graphics.newShader([[
#pragma language glsl3
uniform mat4 ViewProj;
uniform vec4 Bones[3];
uniform sampler2D Morphed;
uniform vec2 MorphSize;
attribute vec2 MorphTexel;
vec4 position(mat4 transformProjection, vec4 vertexPosition)
{
    vec3 offset = texelFetch(Morphed, ivec2(MorphTexel), 0).xyz;
    vec4 p = vec4(vertexPosition.xyz + offset, 1.0);
    vec3 world = vec3(dot(Bones[0], p), dot(Bones[1], p), dot(Bones[2], p));
    return ViewProj * vec4(world, 1.0);
}
]], [[
#pragma language glsl3
uniform vec3 SunColour;
uniform float Glow;
vec4 effect(vec4 colour, Image unused, vec2 uv, vec2 screen) { return vec4(SunColour * Glow, 1.0); }
]])

-- The morph accumulation: the weighted target, added into the canvas.
local morphShader = love.graphics.newShader([[
uniform float Weight;
vec4 effect(vec4 colour, Image target, vec2 uv, vec2 screen) { return Texel(target, uv) * Weight; }
]])

-- Frame --------------------------------------------------------------------------

local width, height = love.graphics.getDimensions()
local flypath = scene.flypath
local lights = scene.lights
local value, position, orientation = {}, {}, {}
local viewProj, view, projection = {}, {}, {}
local lightPosition, lightColor, lightParams, lightDirection, lightCone = {}, {}, {}, {}, {}
for i = 1, 2 do
  lightPosition[i], lightColor[i], lightParams[i], lightDirection[i], lightCone[i] = {}, {}, {}, {}, {}
end

local function updateCamera(t)
  evaluate(flypath.vCameraWorldPosition, t, position)
  evaluate(flypath.qCameraWorldOrientation, t, orientation)
  local fov = evaluate(flypath.fCameraFieldOfView, t, value)[1]
  -- The view: the orientation's rotation, then the eye's translation.
  transform(0, 0, 0, orientation, view)
  for r = 0, 2 do
    view[4 * r + 4] = -(view[4 * r + 1] * position[1] + view[4 * r + 2] * position[2] + view[4 * r + 3] * position[3])
  end
  local near, far = scene.camera.near, scene.camera.far
  local sx = 1 / math.tan(math.rad(fov) / 2)
  local sy = sx * width / height
  for i = 1, 16 do projection[i] = 0 end
  projection[1], projection[6] = sx, sy
  projection[11], projection[12] = far / (near - far), near * far / (near - far)
  projection[15] = -1
  multiply(projection, view, viewProj)
end

local function updateLights(t)
  -- The point light at the sun.
  local p = evaluate(lights["point.Sun.vPosition"], t, {})
  local c = evaluate(lights["point.Sun.vColor"], t, {})
  local intensity = evaluate(lights["point.Sun.fIntensity"], t, value)[1]
  lightPosition[1] = { p[1], p[2], p[3], 1 }
  lightColor[1] = { c[1] * intensity, c[2] * intensity, c[3] * intensity, c[4] * intensity }
  lightParams[1] = { 0, 0, 1, 1 }
  lightDirection[1] = { 0, 0, 0, 0 }
  lightCone[1] = { 0, 0, 0, 0 }
  -- The spot light: its orientation turns the light's -z axis.
  p = evaluate(lights["spot.Lamp.vPosition"], t, {})
  c = evaluate(lights["spot.Lamp.vColor"], t, {})
  intensity = evaluate(lights["spot.Lamp.fIntensity"], t, value)[1]
  local q = evaluate(lights["spot.Lamp.qOrientation"], t, {})
  local m = transform(0, 0, 0, q, {})
  local cone = evaluate(lights["spot.Lamp.fConeAngle"], t, value)[1]
  local penumbra = evaluate(lights["spot.Lamp.fPenumbraAngle"], t, value)[1]
  lightPosition[2] = { p[1], p[2], p[3], 1 }
  lightColor[2] = { c[1] * intensity, c[2] * intensity, c[3] * intensity, c[4] * intensity }
  lightParams[2] = { 2, 0, 1, 1 }
  lightDirection[2] = { -m[3], -m[7], -m[11], 0 }
  lightCone[2] = { math.cos(cone * math.pi / 360), math.cos((cone + penumbra) * math.pi / 360), 0, 0 }
end

local function rowsOf(m)
  return { { m[1], m[2], m[3], m[4] }, { m[5], m[6], m[7], m[8] }, { m[9], m[10], m[11], m[12] },
    { m[13], m[14], m[15], m[16] } }
end

-- Particles ------------------------------------------------------------------
-- The numbers are orrery_particles' (Particles/Sparks.vep and Sparks.vea)
-- and those of the two effects, demo/Effects/Particles/gSparks.vefx and
-- gGlow.vefx.

-- The particle textures: white, alpha = (1 - r^2)^power, 16 texels a side.
local function roundImage(side, power)
  local data = love.image.newImageData(side, side, "rgba8")
  data:mapPixel(function(x, y)
    local u, v = (x + 0.5) / side * 2 - 1, (y + 0.5) / side * 2 - 1
    local a = math.max(0, 1 - (u * u + v * v)) ^ power
    return 1, 1, 1, math.floor(a * 255 + 0.5) / 255
  end)
  local image = love.graphics.newImage(data)
  image:setFilter("linear", "linear")
  image:setWrap("clamp", "clamp")
  return image
end

-- A billboard's corners, -1..1; each particle is an instance of it.
local function quad(texture)
  local mesh = love.graphics.newMesh({ { "VertexPosition", "float", 2 } },
    { { -1, 1 }, { 1, 1 }, { -1, -1 }, { 1, -1 } }, "strip", "static")
  mesh:setTexture(texture)
  return mesh
end

-- Sparks: up to 256, 70 a second from inside a sphere of radius 0.47 at
-- the sun (the distance from its centre drawn uniformly, the polar angle
-- too, as the engine's ellipsoid shape does), each with its own life, size
-- and velocity; every step the colour is read from its keys at the age, the
-- velocity falls by 1.6 and is damped (coefficient 0.4, down to a speed of
-- 0.2), the age grows and the spark moves.
local SPARK_MAX, SPARK_RATE, SPARK_RADIUS = 256, 70, 0.47
local SPARK_FALL, DRAG, DRAG_THRESHOLD = -1.6, 0.4, 0.2
local sparkAges = { 0.0, 0.4, 1.3 }
local sparkColours = { { 0.6, 0.09, 0.0, 1.0 }, { 0.5, 0.05, 0.0, 0.8 }, { 0.3, 0.02, 0.0, 0.0 } }
local sparkCount, sparkCarry, sparkTime = 0, 0, 0
local px, py, pz, vx, vy, vz, age, life, size = {}, {}, {}, {}, {}, {}, {}, {}, {}
local sparkRows = {}
for i = 1, SPARK_MAX do sparkRows[i] = { 0, 0, 0, 0, 0, 0, 0, 0 } end
local sparkInstances = love.graphics.newMesh({ { "SparkPosition", "float", 3 }, { "SparkColour", "float", 4 },
  { "SparkSize", "float", 1 } }, SPARK_MAX, "points", "stream")
local sparkQuad = quad(roundImage(16, 2))
sparkQuad:attachAttribute("SparkPosition", sparkInstances, "perinstance")
sparkQuad:attachAttribute("SparkColour", sparkInstances, "perinstance")
sparkQuad:attachAttribute("SparkSize", sparkInstances, "perinstance")
local glowQuad = quad(roundImage(16, 1))
local random = love.math.random

-- The colour keys at a spark's age, linear between them, into row 4..7.
local function sparkColour(a, row)
  local k = a >= sparkAges[2] and 2 or 1
  local w = math.max(0, math.min(1, (a - sparkAges[k]) / (sparkAges[k + 1] - sparkAges[k])))
  local c0, c1 = sparkColours[k], sparkColours[k + 1]
  for c = 1, 4 do row[3 + c] = c0[c] + (c1[c] - c0[c]) * w end
end

local function moveSparks(t)
  local dt = t - sparkTime
  sparkTime = t
  if dt < 0 then
    -- The demo started again: so do the sparks.
    sparkCount, sparkCarry = 0, 0
    return
  end
  if dt == 0 then return end
  local due = SPARK_RATE * dt + sparkCarry
  local n = math.floor(due)
  sparkCarry = due - n
  n = math.min(n, SPARK_MAX - sparkCount)
  for i = sparkCount + 1, sparkCount + n do
    local radius = SPARK_RADIUS * random()
    local phi, theta = 2 * math.pi * random(), math.pi * random()
    local s = math.sin(theta)
    px[i], py[i], pz[i] = radius * s * math.cos(phi), radius * s * math.sin(phi), radius * math.cos(theta)
    vx[i], vy[i], vz[i] = (random() - 0.5) * 1.4, 0.9 + (random() - 0.5) * 0.8, (random() - 0.5) * 1.4
    life[i] = 1.1 + (random() - 0.5) * 0.4
    size[i] = 0.028 + (random() - 0.5) * 0.01
    age[i] = 0
  end
  sparkCount = sparkCount + n
  local i = 1
  local slow = 1 - dt * DRAG
  while i <= sparkCount do
    sparkColour(age[i], sparkRows[i])
    local x, y, z = vx[i], vy[i] + SPARK_FALL * dt, vz[i]
    local limit = math.min(1, DRAG_THRESHOLD / (math.sqrt(x * x + y * y + z * z) + 0.00001))
    local factor = math.max(slow, limit)
    x, y, z = x * factor, y * factor, z * factor
    local a = age[i] + dt
    if a >= life[i] then
      -- The last spark takes the place and is moved in this step.
      local last = sparkCount
      px[i], py[i], pz[i], vx[i], vy[i], vz[i] = px[last], py[last], pz[last], vx[last], vy[last], vz[last]
      age[i], life[i], size[i] = age[last], life[last], size[last]
      sparkCount = last - 1
    else
      vx[i], vy[i], vz[i], age[i] = x, y, z, a
      px[i], py[i], pz[i] = px[i] + x * dt, py[i] + y * dt, pz[i] + z * dt
      local row = sparkRows[i]
      row[1], row[2], row[3], row[8] = px[i], py[i], pz[i], size[i]
      i = i + 1
    end
  end
  if sparkCount > 0 then sparkInstances:setVertices(sparkRows, 1, sparkCount) end
end

-- A camera-facing quad of the spark texture, coloured by the spark.
local sparkShader = love.graphics.newShader([[
#pragma language glsl3
uniform mat4 View;
uniform mat4 Proj;
attribute vec3 SparkPosition;
attribute vec4 SparkColour;
attribute float SparkSize;
varying vec4 vColour;
varying vec2 vUV;
vec4 position(mat4 transformProjection, vec4 vertexPosition)
{
    vec2 uv = vertexPosition.xy * 0.5 + 0.5;
    vec4 view = View * vec4(SparkPosition, 1.0);
    view.xy += (uv * 2.0 - 1.0) * SparkSize;
    vColour = SparkColour;
    vUV = uv;
    return Proj * view;
}
]], [[
#pragma language glsl3
varying vec4 vColour;
varying vec2 vUV;
vec4 effect(vec4 colour, Image spark, vec2 uv, vec2 screen)
{
    return vec4(vColour.rgb * vColour.a * Texel(spark, vUV).a, 0.0);
}
]])

-- The glow: 1,023 motes on a shell of radius 0.63 spread by the golden
-- angle, each with a phase of its 2 s life; a mote drifts out at 0.04 a
-- second and starts again at the shell, fading in and out over its life.
local GLOW_MOTES = 1023
local glowShader = love.graphics.newShader([[
#pragma language glsl3
uniform mat4 View;
uniform mat4 Proj;
uniform float Time;
varying vec3 vColour;
varying vec2 vUV;
vec4 position(mat4 transformProjection, vec4 vertexPosition)
{
    const float n = 1023.0;
    const float life = 2.0;
    float id = float(love_InstanceID);
    float z = 1.0 - 2.0 * (id + 0.5) / n;
    float r = sqrt(clamp(1.0 - z * z, 0.0, 1.0));
    float angle = id * 2.39996323;
    vec3 direction = vec3(r * cos(angle), z, r * sin(angle));
    // Until its first restart a mote has drifted for the whole time, then
    // for its age.
    float age = fract(id * 0.618034) * life + Time;
    float drift = Time;
    if (age >= life)
    {
        age = mod(age, life);
        drift = age;
    }
    vec3 p = direction * (0.63 + 0.04 * drift);
    vColour = vec3(0.012, 0.006, 0.0) * sin(age / life * 3.14159265);
    vUV = vertexPosition.xy * vec2(0.5, -0.5) + 0.5;
    vec4 view = View * vec4(p, 1.0);
    view.xy += vertexPosition.xy * 0.06;
    return Proj * view;
}
]], [[
#pragma language glsl3
varying vec3 vColour;
varying vec2 vUV;
vec4 effect(vec4 colour, Image glow, vec2 uv, vec2 screen)
{
    return vec4(vColour * Texel(glow, vUV).a, 0.0);
}
]])

-- Both added to the frame, tested against its depth, writing none.
local function drawParticles(t)
  local viewRows, projRows = rowsOf(view), rowsOf(projection)
  love.graphics.setDepthMode("less", false)
  love.graphics.setBlendMode("add", "premultiplied")
  if sparkCount > 0 then
    love.graphics.setShader(sparkShader)
    sparkShader:send("View", viewRows)
    sparkShader:send("Proj", projRows)
    love.graphics.drawInstanced(sparkQuad, sparkCount)
  end
  love.graphics.setShader(glowShader)
  glowShader:send("View", viewRows)
  glowShader:send("Proj", projRows)
  glowShader:send("Time", t)
  love.graphics.drawInstanced(glowQuad, GLOW_MOTES)
end

local function drawFrame(t)
  updateCamera(t)
  updateBones(t)
  updateLights(t)
  local glow = evaluate(scene.animation["sun.glow"], t, value)[1]
  local breath = evaluate(scene.animation["sun.breathe"], t, value)[1]
  local moonShown = evaluate(scene.animation["moon.visible"], t, value)[1] > 0.5

  -- The morph targets, weighted into the float canvas.
  love.graphics.setCanvas(morphCanvas)
  love.graphics.clear(0, 0, 0, 0)
  if math.abs(breath) > 0.000001 then
    love.graphics.setBlendMode("add", "premultiplied")
    love.graphics.setShader(morphShader)
    morphShader:send("Weight", breath)
    love.graphics.draw(morphTarget, 0, 0)
  end
  love.graphics.setCanvas()
  love.graphics.setBlendMode("replace")

  local clear = scene.clear
  love.graphics.clear(clear[1], clear[2], clear[3], 1, false, true)
  love.graphics.setDepthMode("less", true)
  love.graphics.setMeshCullMode("none")
  local matrix = rowsOf(viewProj)

  love.graphics.setShader(brassShader)
  brassShader:send("ViewProj", matrix)
  brassShader:send("Bones", unpack(boneRows))
  brassShader:send("NumLights", 2)
  brassShader:send("LightPosition", unpack(lightPosition))
  brassShader:send("LightColor", unpack(lightColor))
  brassShader:send("LightParams", unpack(lightParams))
  brassShader:send("LightDirection", unpack(lightDirection))
  brassShader:send("LightConeAngles", unpack(lightCone))
  brassShader:send("CameraPosition", { position[1], position[2], position[3] })
  brassShader:send("Ambient", scene.ambient)
  for _, chunk in ipairs(scene.chunks) do
    if not chunk.visibility or moonShown then
      brassShader:send("Albedo", chunk.albedo)
      if chunk.boneMap then
        -- The bone map: the chunk's bone 0 is the skeleton's mapped bone.
        local b = chunk.boneMap[1]
        brassShader:send("Bones", boneRows[3 * b + 1], boneRows[3 * b + 2], boneRows[3 * b + 3])
      end
      brassMesh:setDrawRange(chunk.first + 1, chunk.count)
      love.graphics.draw(brassMesh)
      if chunk.boneMap then brassShader:send("Bones", unpack(boneRows)) end
    end
  end

  love.graphics.setShader(sunShader)
  sunShader:send("ViewProj", matrix)
  sunShader:send("Bones", boneRows[1], boneRows[2], boneRows[3])
  sunShader:send("Morphed", morphCanvas)
  sunShader:send("SunColour", scene.sunColour)
  sunShader:send("Glow", glow)
  love.graphics.draw(sunMesh)

  moveSparks(t)
  drawParticles(t)

  -- The logo over everything, blended by its alpha.
  love.graphics.setShader()
  love.graphics.setDepthMode("always", false)
  love.graphics.setBlendMode("alpha")
  love.graphics.draw(logoImage, scene.logo.left, scene.logo.top, 0, scene.logo.scale, scene.logo.scale)
end

function love.run()
  local name, version, vendor, device = love.graphics.getRendererInfo()
  print("RENDERER " .. tostring(device))
  io.stdout:flush()
  local frame = 0
  local length = 0
  for _, curve in pairs(flypath) do length = math.max(length, curve.keys[#curve.keys][1]) end
  return function()
    love.event.pump()
    for event in love.event.poll() do
      if event == "quit" then return 0 end
    end
    if frame >= frameCount then
      print("FRAMES " .. frame)
      io.stdout:flush()
      return 0
    end
    local t = (frame * step) % length
    love.graphics.origin()
    drawFrame(t)
    if shotFrame == frame then
      -- For comparing by eye: the frame as a PNG beside the data.
      love.graphics.captureScreenshot(function(image)
        local file = io.open(dataDir .. "/PeerFrame.png", "wb")
        file:write(image:encode("png"):getString())
        file:close()
      end)
    end
    love.graphics.present()
    frame = frame + 1
  end
end
