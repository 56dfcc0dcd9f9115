-- The benchmark: runs driven frame by frame with scripted statistics and
-- frame rates over doubles of the render manager and the timers, the CSV
-- files it writes in the working directory (a scratch directory of its
-- own), the result text, aborts, the tools it turns off, its input block and
-- its start from OnFinishedLoading.

dofile(SCRIPT_DIR .. "/framework_test_support.lua")

local I = Velko.Internal
local K = VeKeyEvent

-- A clean directory: no CSV file of an earlier run.
local function removeLogs()
  os.remove("benchmark.csv")
  for i = 0, 9 do os.remove("benchmark" .. i .. ".csv") end
end
local function readFile(name)
  local file = io.open(name, "rb")
  if not file then return nil end
  local text = file:read("*a")
  file:close()
  return text
end
local function writeFile(name, text)
  local file = assert(io.open(name, "wb"))
  file:write(text)
  file:close()
end

-- The render manager's statistics of the frame being drawn, set per frame.
local values = {}
local frameStats = { GetValue = function(_, id) return values[id] or 0 end }
Velko.RM = { GetFrameStats = function() return frameStats end }
local demoTime = 0
Velko.demoTimer = { GetTime = function() return demoTime end, SetTime = function(_, t) demoTime = t end }

-- The frame's other steps and the tools, recorded.
local restarts = 0
Velko.RestartDemo = function() restarts = restarts + 1 demoTime = 0 note("RestartDemo") end
for _, name in ipairs({ "DisableManualCamera", "DisableTextureVisualization", "DisableLightVisualization",
                        "DisableBoundingVolumeVisualization", "HideArtistUI" }) do
  Velko[name] = function() note(name) end
end

-- Statistics and rate of gathered frame i (counting from 0).
local function scriptFrame(i)
  values = {
    [VE_STAT_POINT_COUNT] = i, [VE_STAT_LINE_COUNT] = 2 * i, [VE_STAT_TRIANGLE_COUNT] = 100 + i,
    [VE_STAT_DRAWINDEXED_CALLS] = 5, [VE_STAT_DRAWNONINDEXED_CALLS] = i % 2, [VE_STAT_CLEAR_CALLS] = 1,
    [VE_STAT_VB_LOCKS] = i, [VE_STAT_IB_LOCKS] = 0, [VE_STAT_CB_LOCKS] = 3,
  }
  I.FPSCounter.fps = i == 12 and 100 / 3 or 50 + i / 2
end

-- Starts a run on a demo of that length; the lines it printed.
local function start(length)
  removeLogs()
  I.benchmark = nil
  Velko.SetDemoLength(length)
  I.renderDebugStats = false
  I._gKeyMappingTable = {}
  recorded()
  return table.concat(printed(Velko.RunBenchmark), "|")
end

test("a run of fourteen frames: the CSV file byte for byte, the result text, the end", function()
  check_eq(start(0.45), "Benchmark started.")
  check_eq(recorded(), "DisableManualCamera; DisableTextureVisualization; DisableLightVisualization; " ..
                       "DisableBoundingVolumeVisualization; HideArtistUI", "the tools off in order")
  check_eq(I.renderDebugStats, true, "the overlay on")
  check(Velko.IsBenchmarkRunning(), "running")
  local run = Velko.GetBenchmarkResults()
  check_near(run.timeStep, 1 / 30, 1e-15)
  check_eq(run.frameCount .. " " .. run.minFPS .. " " .. run.maxTriCount .. " " .. #run.frameStats, "0 inf 0 0")
  check(I.inputBlocked and I.unblockKey == K.KEY_B + ALT and I.unblockCallback == nil, "blocked until ALT+B")
  -- Times 0, 1/30, ..., 13/30 lie below 0.45; the fifteenth step ends it.
  local lines
  for i = 0, 14 do
    lines = printed(Velko.AdvanceBenchmarkFrame)
    if not Velko.IsBenchmarkRunning() then break end
    check_near(demoTime, i / 30, 1e-12, "the demo time of frame " .. i)
    scriptFrame(i)
    Velko.GatherBenchmarkStats()
  end
  check(not Velko.IsBenchmarkRunning(), "ended")
  check_eq(restarts, 1)
  check_eq(demoTime, 0)
  check_eq(I.inputBlocked, false)
  check_eq(#lines, 2)
  check_eq(lines[1], "Benchmark results: \n" ..
                     "FPS:    33.33/56.50/50.08\n" ..
                     "Points: 10.00/13.00/11.50\n" ..
                     "Lines:  20.00/26.00/23.00\n" ..
                     "Tris:   110.00/113.00/111.50\n" ..
                     "Clears: 1.00/1.00/1.00\n" ..
                     "DIPs:   5.00/5.00/5.00\n" ..
                     "DPs:    0.00/1.00/0.50\n" ..
                     "Slowest frame: 12.000000\n")
  check_eq(lines[2], "Benchmark complete.")
  check_eq(readFile("benchmark.csv"),
           " , Min, Max, Avg\n" ..
           "FPS, 33.333333, 56.500000, 50.083333\n" ..
           "Points, 10.000000, 13.000000, 11.500000\n" ..
           "Lines, 20.000000, 26.000000, 23.000000\n" ..
           "Tris, 110.000000, 113.000000, 111.500000\n" ..
           "Clears, 1.000000, 1.000000, 1.000000\n" ..
           "DIPs, 5.000000, 5.000000, 5.000000\n" ..
           "DPs, 0.000000, 1.000000, 0.500000\n" ..
           "Slowest frame, 12.000000\n" ..
           "\n" ..
           "Frame, Points, Lines, Tris, DrawIndexed, DrawNonIndexed, Clears, Locks_VB, Locks_IB, Locks_CB, FPS\n" ..
           "21,10,20,110,5,0,1,10,0,3,55\n" ..
           "22,11,22,111,5,1,1,11,0,3,55.5\n" ..
           "23,12,24,112,5,0,1,12,0,3,33.333333333333\n" ..
           "24,13,26,113,5,1,1,13,0,3,56.5\n")
  -- The tools stay off, the overlay on.
  check_eq(recorded(), "RestartDemo")
  check_eq(I.renderDebugStats, true)
  restarts = 0
end)

test("a demo of 1 s through the frame: every step below 1 s gathered, the last frame at 0 not", function()
  -- The frame's steps of the other chunks stubbed; the command notes the time.
  local saved = {}
  for _, name in ipairs({ "UpdateCameras", "UpdateLights", "DrawBoundingVolumes" }) do
    saved[name] = Velko[name]
    Velko[name] = function() end
  end
  for _, name in ipairs({ "DrawLights", "DrawCompanyLogos", "DrawDebugOverlay" }) do
    saved[name] = I[name]
    I[name] = function() end
  end
  Velko.WM = { GetWindowWidth = function() return 64 end, GetWindowHeight = function() return 48 end }
  Velko.RM.AreDrawsBlocked = function() return false end
  Velko.RM.ViewportAndScissor = function() end
  I._gLogDisplayer = { Display = function() end }
  local times = {}
  Velko.Config.demoModes = { { name = "B", command = function() times[#times + 1] = demoTime end } }
  I.nCurrentDemoModeIdx = 1
  Velko.engineTimer = { GetTime = function() return #times / 30 end }
  local gathered = 0
  local gather = Velko.GatherBenchmarkStats
  Velko.GatherBenchmarkStats = function() gathered = gathered + 1 scriptFrame(gathered) gather() end

  -- The frames the running sum of 1/30 gives below 1 s.
  local expected, t = 0, -1 / 30
  while true do
    t = t + 1 / 30
    if t >= 1 then break end
    expected = expected + 1
  end
  check(expected == 30 or expected == 31, "30 steps, give or take the sum's rounding")

  start(1)
  local lines = {}
  for _ = 1, 40 do
    for _, line in ipairs(printed(Velko.DrawFrame)) do lines[#lines + 1] = line end
    if not Velko.IsBenchmarkRunning() then break end
  end
  check_eq(gathered, expected, "gathered frames")
  check_eq(#times, expected + 1, "drawn frames")
  check_eq(times[#times], 0, "the ending frame drawn at 0")
  check_near(times[expected], (expected - 1) / 30, 1e-9)
  check_eq(restarts, 1)
  check_eq(I.inputBlocked, false)
  check_eq(lines[#lines], "Benchmark complete.")
  local csv = readFile("benchmark.csv")
  local frameLines = 0
  for n in csv:gmatch("\n(%d+),") do
    frameLines = frameLines + 1
    check_eq(tonumber(n), 20 + frameLines, "frame lines in order from 21")
  end
  check_eq(frameLines, expected - 10)
  -- Steps of the Part's record: the averages printed divide by the recorded
  -- frames only.
  check(lines[1]:find("Points: 11.00/" .. expected .. ".00/", 1, true), lines[1])

  Velko.GatherBenchmarkStats = gather
  for name, fn in pairs(saved) do
    if Velko[name] ~= nil and I[name] == nil then Velko[name] = fn else I[name] = fn end
  end
  restarts = 0
  recorded()
end)

test("an abort in the first ten frames: no frame line, infinite minima, undefined averages", function()
  start(20)
  for i = 0, 4 do
    Velko.AdvanceBenchmarkFrame()
    scriptFrame(i)
    Velko.GatherBenchmarkStats()
  end
  check_near(Velko.GetBenchmarkResults().time, 4 / 30, 1e-12)
  local run = Velko.GetBenchmarkResults()
  local lines = printed(Velko.AbortBenchmark)
  check_eq(run.frameCount, 0)
  check_eq(#lines, 2)
  check_eq(lines[2], "Benchmark aborted.")
  check(lines[1]:gsub("%-nan", "nan"):find("FPS:    inf/0.00/nan\n", 1, true), lines[1])
  check_eq(restarts, 0, "no restart")
  check_near(demoTime, 4 / 30, 1e-12, "the demo time stays")
  check_eq(I.inputBlocked, false)
  check(not Velko.IsBenchmarkRunning(), "idle")
  local csv = readFile("benchmark.csv"):gsub("%-nan", "nan")
  check_eq(csv, " , Min, Max, Avg\n" ..
                "FPS, inf, 0.000000, nan\n" ..
                "Points, inf, 0.000000, nan\n" ..
                "Lines, inf, 0.000000, nan\n" ..
                "Tris, inf, 0.000000, nan\n" ..
                "Clears, inf, 0.000000, nan\n" ..
                "DIPs, inf, 0.000000, nan\n" ..
                "DPs, inf, 0.000000, nan\n" ..
                "Slowest frame, 0.000000\n" ..
                "\n" ..
                "Frame, Points, Lines, Tris, DrawIndexed, DrawNonIndexed, Clears, Locks_VB, Locks_IB, Locks_CB, FPS\n")
  -- Idle, aborting does nothing.
  check_eq(#printed(Velko.AbortBenchmark), 0)
  recorded()
end)

test("the log's name: the first free of benchmark.csv, benchmark0.csv, ...; a file that cannot open", function()
  start(20)
  writeFile("benchmark.csv", "earlier")
  writeFile("benchmark0.csv", "earlier")
  printed(Velko.AbortBenchmark)
  check_eq(readFile("benchmark.csv"), "earlier")
  check_eq(readFile("benchmark0.csv"), "earlier")
  check(readFile("benchmark1.csv"):find("^ , Min, Max, Avg\n"), "written as benchmark1.csv")
  -- io.open refusing: the line, and the run ends all the same.
  start(20)
  local open = io.open
  io.open = function() return nil, "refused" end
  local ok, lines = pcall(printed, Velko.AbortBenchmark)
  io.open = open
  check(ok, tostring(lines))
  check_eq(lines[2], "Failed to open benchmark log file!  No log for you!")
  check_eq(lines[3], "Benchmark aborted.")
  check(not Velko.IsBenchmarkRunning() and not I.inputBlocked, "ended")
  removeLogs()
  recorded()
end)

test("a recorded rate of 0 gives way to the next as minimum; the frame of the 0 stays", function()
  start(20)
  for i = 0, 11 do
    Velko.AdvanceBenchmarkFrame()
    scriptFrame(i)
    if i == 10 then I.FPSCounter.fps = 0 end
    if i == 11 then I.FPSCounter.fps = 55 end
    Velko.GatherBenchmarkStats()
  end
  local run = Velko.GetBenchmarkResults()
  check_eq(run.minFPS, 55)
  check_eq(run.minFPSFrame, 10)
  check_eq(run.maxFPS, 55)
  -- During the run the averages divide by every gathered frame.
  check(Velko.FormatBenchmarkResults(run):find("FPS:    55.00/55.00/4.58\n", 1, true), "55 / 12")
  printed(Velko.AbortBenchmark)
  removeLogs()
  recorded()
end)

test("no demo length; the frame steps outside a run", function()
  removeLogs()
  for _, length in ipairs({ -1, 0 }) do
    I.demoLength = length
    check_eq(table.concat(printed(Velko.RunBenchmark), "|"),
             "Undefined demo length (no camera flypaths loaded).  Cannot benchmark.", "length " .. length)
    check(not Velko.IsBenchmarkRunning() and not I.inputBlocked, "nothing started or blocked")
    check_eq(recorded(), "", "the tools untouched")
  end
  I.demoLength = nil
  check_error("AdvanceBenchmarkFrame() was called outside of benchmark mode", Velko.AdvanceBenchmarkFrame)
  check_error("GatherBenchmarkStats() was called outside of benchmark mode", Velko.GatherBenchmarkStats)
  -- A second start while one runs changes nothing.
  start(20)
  local run = Velko.GetBenchmarkResults()
  check_eq(#printed(Velko.RunBenchmark), 0)
  check(Velko.GetBenchmarkResults() == run, "the same run")
  printed(Velko.AbortBenchmark)
  removeLogs()
  recorded()
end)

test("during a run only ALT+B gets through, and aborts; ALT+B starts a run in debug mode", function()
  I._gKeyMappingTable = {}
  I.InstallDefaultKeyBindings()
  I.bDebugMode = true
  Velko.SetDemoLength(20)
  local responder = { KeyPressed = function(self, e) note("responder " .. e:GetKey()) end,
                      Focused = function() end, FocusLost = function() end }
  Velko.SetFocus(responder)
  recorded()
  removeLogs()
  local function press(key, modifiers)
    return table.concat(printed(Velko.KeyPressed, VeKeyEvent(key, 0, modifiers or 0)), "|")
  end
  check_eq(press(K.KEY_B, K.MODIFIER_ALT), "Benchmark started.")
  recorded()
  for _, key in ipairs({ { K.KEY_S }, { K.KEY_B }, { K.KEY_B, K.MODIFIER_CTRL }, { K.KEY_F }, { K.KEY_SPACE } }) do
    check_eq(press(key[1], key[2]), "", "swallowed: " .. key[1])
  end
  check_eq(recorded(), "", "no responder, no binding")
  check(Velko.IsBenchmarkRunning(), "still running")
  check(press(K.KEY_B, K.MODIFIER_ALT):find("Benchmark aborted.$"), "ALT+B aborts")
  check(not Velko.IsBenchmarkRunning(), "idle")
  -- Outside debug mode ALT+B does nothing.
  I.bDebugMode = false
  check_eq(press(K.KEY_B, K.MODIFIER_ALT), "")
  Velko.RemoveFocus(responder)
  removeLogs()
  recorded()
end)

test("OnFinishedLoading starts a run for -benchmark only", function()
  local restartTrack = I.RestartSoundTrack
  I.RestartSoundTrack = function() note("RestartSoundTrack") end
  Velko.SetDemoLength(20)
  I.bBenchmarkOnStartup = false
  check_eq(#printed(Velko.OnFinishedLoading), 0)
  check(not Velko.IsBenchmarkRunning(), "no run")
  I.bBenchmarkOnStartup = true
  check_eq(table.concat(printed(Velko.OnFinishedLoading), "|"), "Benchmark started.")
  check(Velko.IsBenchmarkRunning(), "a run")
  check(recorded():find("^RestartSoundTrack; "), "after the sound track's restart")
  printed(Velko.AbortBenchmark)
  I.bBenchmarkOnStartup = false
  I.RestartSoundTrack = restartTrack
  removeLogs()
end)
