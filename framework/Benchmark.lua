-- Framework chunk 9: the benchmark. It plays the demo once at one animation
-- frame per rendered frame, records the render manager's statistics and the
-- frame rate of every frame after the first few, shows the running results
-- on the debug overlay and at the end prints them and writes them as CSV.

-- Frames at the start of a run that are counted but not recorded.
Velko.BENCHMARK_FRAME_SKIP = 10
Velko.Internal.benchmark = nil

-- The statistics with a minimum, a maximum and a sum: the record's name
-- stem, the frame record's field and the statistic's identifier.
local summed = {
  { "PointCount", "points", VE_STAT_POINT_COUNT },
  { "LineCount", "lines", VE_STAT_LINE_COUNT },
  { "TriCount", "tris", VE_STAT_TRIANGLE_COUNT },
  { "Clears", "clears", VE_STAT_CLEAR_CALLS },
  { "DrawIndexed", "dicalls", VE_STAT_DRAWINDEXED_CALLS },
  { "DrawNonIndexed", "dncalls", VE_STAT_DRAWNONINDEXED_CALLS },
}
-- The record's keys of each: minimum, maximum and sum.
for _, stat in ipairs(summed) do
  stat.min, stat.max, stat.sum = "min" .. stat[1], "max" .. stat[1], "sum" .. stat[1]
end

function Velko.IsBenchmarkRunning()
  return Velko.Internal.benchmark ~= nil
end

function Velko.GetBenchmarkResults()
  return Velko.Internal.benchmark
end

function Velko.RunBenchmark()
  local I = Velko.Internal
  if I.benchmark then
    return
  end
  if Velko.GetDemoLength() <= 0 then
    print("Undefined demo length (no camera flypaths loaded).  Cannot benchmark.")
    return
  end
  -- The interactive tools would change what is measured.
  Velko.DisableManualCamera()
  Velko.DisableTextureVisualization()
  Velko.DisableLightVisualization()
  Velko.DisableBoundingVolumeVisualization()
  Velko.HideArtistUI()
  Velko.ShowDebugStats()

  local timeStep = 1 / Velko.GetAnimationFPS()
  local run = {
    timeStep = timeStep,
    time = -timeStep,
    frameCount = 0,
    minFPS = math.huge, maxFPS = 0, sumFPS = 0,
    minFPSFrame = 0,
    frameStats = {},
  }
  for _, stat in ipairs(summed) do
    run[stat.min], run[stat.max], run[stat.sum] = math.huge, 0, 0
  end
  I.benchmark = run
  Velko.BlockInput(VeKeyEvent.KEY_B + ALT, nil)
  print("Benchmark started.")
end

-- Ends the run with its results: the skipped frames taken off the count, the
-- text printed, the CSV file written, input let through again.
local function EndBenchmark(run)
  run.frameCount = math.max(0, run.frameCount - Velko.BENCHMARK_FRAME_SKIP)
  print(Velko.FormatBenchmarkResults(run))
  Velko.WriteBenchmarkLog()
  Velko.UnblockInput()
  Velko.Internal.benchmark = nil
end

-- Steps the demo time by one animation frame; at the demo length the run is
-- complete and the demo starts again.
function Velko.AdvanceBenchmarkFrame()
  local run = Velko.Internal.benchmark
  if not run then
    error("AdvanceBenchmarkFrame() was called outside of benchmark mode")
  end
  run.time = run.time + run.timeStep
  Velko.demoTimer:SetTime(run.time)
  if Velko.GetDemoLength() <= run.time then
    Velko.RestartDemo()
    EndBenchmark(run)
    print("Benchmark complete.")
  end
end

-- Records the frame just drawn; the first BENCHMARK_FRAME_SKIP frames are
-- only counted.
function Velko.GatherBenchmarkStats()
  local run = Velko.Internal.benchmark
  if not run then
    error("GatherBenchmarkStats() was called outside of benchmark mode")
  end
  local frame = run.frameCount
  run.frameCount = frame + 1
  if run.frameCount <= Velko.BENCHMARK_FRAME_SKIP then
    return
  end
  local stats = Velko.RM:GetFrameStats()
  local record = {
    frame = frame,
    fps = Velko.Internal.FPSCounter.fps,
    points = stats:GetValue(VE_STAT_POINT_COUNT),
    lines = stats:GetValue(VE_STAT_LINE_COUNT),
    tris = stats:GetValue(VE_STAT_TRIANGLE_COUNT),
    dicalls = stats:GetValue(VE_STAT_DRAWINDEXED_CALLS),
    dncalls = stats:GetValue(VE_STAT_DRAWNONINDEXED_CALLS),
    clears = stats:GetValue(VE_STAT_CLEAR_CALLS),
    vbLocks = stats:GetValue(VE_STAT_VB_LOCKS),
    ibLocks = stats:GetValue(VE_STAT_IB_LOCKS),
    cbLocks = stats:GetValue(VE_STAT_CB_LOCKS),
  }
  local frames = run.frameStats
  frames[#frames + 1] = record
  local fps = record.fps
  if fps < run.minFPS then
    run.minFPSFrame = record.frame
  end
  run.minFPS = math.min(run.minFPS, fps)
  run.maxFPS = math.max(run.maxFPS, fps)
  run.sumFPS = run.sumFPS + fps
  -- A rate of 0 stays the minimum only until the next recorded frame.
  if run.minFPS == 0 then
    run.minFPS = fps
  end
  local min, max = math.min, math.max
  for i = 1, #summed do
    local stat = summed[i]
    local value, minKey, maxKey, sumKey = record[stat[2]], stat.min, stat.max, stat.sum
    run[minKey] = min(run[minKey], value)
    run[maxKey] = max(run[maxKey], value)
    run[sumKey] = run[sumKey] + value
  end
end

-- Minimum, maximum and average of a statistic of the record; the average
-- over the record's current frame count.
local function Summary(run, stem)
  return run["min" .. stem], run["max" .. stem], run["sum" .. stem] / run.frameCount
end

-- The labels of the summed statistics in the result text and in the CSV.
local textLabels = { "Points: ", "Lines:  ", "Tris:   ", "Clears: ", "DIPs:   ", "DPs:    " }
local csvLabels = { "Points", "Lines", "Tris", "Clears", "DIPs", "DPs" }

function Velko.FormatBenchmarkResults(run)
  local parts = { "Benchmark results: \n", string.format("FPS:    %.2f/%.2f/%.2f\n", Summary(run, "FPS")) }
  for i = 1, #summed do
    parts[#parts + 1] = string.format(textLabels[i] .. "%.2f/%.2f/%.2f\n", Summary(run, summed[i][1]))
  end
  parts[#parts + 1] = string.format("Slowest frame: %f\n", run.minFPSFrame)
  return table.concat(parts)
end

-- Writes the run record as "benchmark.csv", or as benchmark0.csv,
-- benchmark1.csv, ... when that name is taken (on disk or in the global
-- archive): the summary, then one line per recorded frame.
function Velko.WriteBenchmarkLog()
  local run = Velko.Internal.benchmark
  local name = "benchmark.csv"
  local counter = 0
  while VeFile:Exists(name) do
    name = "benchmark" .. counter .. ".csv"
    counter = counter + 1
  end
  local file = io.open(name, "w")
  if not file then
    print("Failed to open benchmark log file!  No log for you!")
    return
  end
  local parts = { " , Min, Max, Avg\n", string.format("FPS, %f, %f, %f\n", Summary(run, "FPS")) }
  for i = 1, #summed do
    parts[#parts + 1] = string.format(csvLabels[i] .. ", %f, %f, %f\n", Summary(run, summed[i][1]))
  end
  parts[#parts + 1] = string.format("Slowest frame, %f\n\n", run.minFPSFrame)
  parts[#parts + 1] = "Frame, Points, Lines, Tris, DrawIndexed, DrawNonIndexed, Clears, Locks_VB, Locks_IB, Locks_CB, FPS\n"
  local shift = Velko.BENCHMARK_FRAME_SKIP + 1
  local frames = run.frameStats
  for i = 1, #frames do
    local f = frames[i]
    parts[#parts + 1] = (f.frame + shift) .. "," .. f.points .. "," .. f.lines .. "," .. f.tris .. "," ..
                        f.dicalls .. "," .. f.dncalls .. "," .. f.clears .. "," .. f.vbLocks .. "," ..
                        f.ibLocks .. "," .. f.cbLocks .. "," .. f.fps .. "\n"
  end
  file:write(table.concat(parts))
  file:close()
end

function Velko.AbortBenchmark()
  local run = Velko.Internal.benchmark
  if not run then
    return
  end
  EndBenchmark(run)
  print("Benchmark aborted.")
end
