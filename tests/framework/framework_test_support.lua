-- Helpers of the framework's Lua tests, run by each test file first.

-- The lines printed while fn runs with the arguments given.
function printed(fn, ...)
  local lines, oldPrint = {}, print
  print = function(text) lines[#lines + 1] = tostring(text) end
  local ok, err = pcall(fn, ...)
  print = oldPrint
  if not ok then error(err, 0) end
  return lines
end

-- A call log for the doubles of a test file: note(text) adds a line,
-- record(name) makes a method that adds its name and arguments, recorded()
-- gives the lines so far joined by "; " and empties the log.
local callLog = {}
function note(text)
  callLog[#callLog + 1] = text
end
function record(name)
  return function(self, ...)
    local parts = { name }
    for i = 1, select("#", ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    note(table.concat(parts, " "))
  end
end
function recorded()
  local out = table.concat(callLog, "; ")
  callLog = {}
  return out
end
