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
