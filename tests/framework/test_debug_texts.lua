-- The debug overlay's switch and statistics texts, on stats doubles whose GetValue
-- answers from a table, and the size format's thresholds.

local function statsDouble(values)
  return { GetValue = function(_, id) return values[id] or 0 end }
end

local frame = statsDouble({
  [VE_STAT_POINT_COUNT] = 3, [VE_STAT_LINE_COUNT] = 40, [VE_STAT_TRIANGLE_COUNT] = 1234,
  [VE_STAT_DRAWINDEXED_CALLS] = 17, [VE_STAT_DRAWNONINDEXED_CALLS] = 5, [VE_STAT_CLEAR_CALLS] = 2,
  [VE_STAT_VB_LOCKS] = 7, [VE_STAT_IB_LOCKS] = 8, [VE_STAT_CB_LOCKS] = 99,
})
local resources = statsDouble({
  [VE_STAT_CBCOUNT] = 4, [VE_STAT_CBSIZE] = 900,
  [VE_STAT_VBCOUNT] = 10, [VE_STAT_VBSIZE] = 3500000,
  [VE_STAT_IBCOUNT] = 2, [VE_STAT_IBSIZE] = 1500,
  [VE_STAT_TEX2DCOUNT] = 6, [VE_STAT_TEX2DSIZE] = 8388608,
  [VE_STAT_TEX3DCOUNT] = 1, [VE_STAT_TEX3DSIZE] = 1024,
  [VE_STAT_TEXCUBECOUNT] = 0, [VE_STAT_TEXCUBESIZE] = 0,
  [VE_STAT_RENDERABLECOUNT] = 3, [VE_STAT_RENDERABLESIZE] = 4194304,
  [VE_STAT_DEPTHCOUNT] = 1, [VE_STAT_DEPTHSIZE] = 1048576,
})

test("the frame and resource statistics texts", function()
local rm, grm = Velko.RM, Velko.GRM
  Velko.RM = { GetFrameStats = function() return frame end }
  Velko.GRM = { GetResourceStats = function() return resources end }

  local frameText = Velko.GetFormattedFrameStats()
  local resourceText = Velko.GetFormattedResourceStats()
  Velko.RM, Velko.GRM = rm, grm

  check(frameText ==
    "Primitives:\n" ..
    "\tPoints:    3\n" ..
    "\tLines:     40\n" ..
    "\tTriangles: 1234\n" ..
    "Calls:\n" ..
    "\tDraw Indexed:     17\n" ..
    "\tDraw Non-Indexed: 5\n" ..
    "\tClear:            2\n" ..
    "Locks(VB/IB/CB):        7/8/99\n", "the frame statistics text:\n" .. frameText)

  -- Totals: 23 resources of 11,892,032 bytes; other = 19 of 6,649,152.
  check(resourceText ==
    "Resource Stats:\n" ..
    "  Total:        23   (11 MB)\n" ..
    "  BY USAGE:\n" ..
    "    \tRenderable: 3   (4 MB)\n" ..
    "    \tDepth:      1   (1024 KB)\n" ..
    "    \tOther:      19   (6 MB)\n" ..
    "  BY TYPE:\n" ..
    "    \tConstant buffers: 4   (900 Bytes)\n" ..
    "    \tVertex buffers:   10   (3 MB)\n" ..
    "    \tIndex buffers:    2   (1 KB)\n" ..
    "    \tTextures: \n" ..
    "     \t\t2D:   6   (8 MB)\n" ..
    "     \t\t3D:   1   (1024 Bytes)\n" ..
    "     \t\tCube: 0   (0 Bytes)\n", "the resource statistics text:\n" .. resourceText)
end)

test("the size format", function()
  for _, case in ipairs({
    { 3500000, "3 MB" }, { 1500, "1 KB" }, { 900, "900 Bytes" }, { 1024, "1024 Bytes" },
    { 1048576, "1024 KB" }, { 1048577, "1 MB" }, { 1025, "1 KB" }, { 0, "0 Bytes" },
  }) do
    local text = Velko.Internal.FormatSize(case[1])
    check(text == case[2], case[1] .. " bytes: " .. text)
  end
end)

test("the overlay's switch", function()
  local I = Velko.Internal
  I.renderDebugStats = false
  Velko.ToggleDebugStats()
  check(I.renderDebugStats == true, "toggled on")
  Velko.ToggleDebugStats()
  check(I.renderDebugStats == false, "toggled off")
  Velko.ShowDebugStats()
  Velko.ShowDebugStats()
  check(I.renderDebugStats == true, "shown")
  I.renderDebugStats = false
end)
