-- Runs the build's hook file (VELKO_TOLUA_HOOK) with the generated source
-- changed first, as a generator that emits one construct differently would:
-- every VELKO_TOLUA_FROM (plain text) becomes VELKO_TOLUA_TO. Exits with 3
-- when the text does not occur, so that no case can pass without a change.
dofile(os.getenv("VELKO_TOLUA_HOOK"))

local from, to = os.getenv("VELKO_TOLUA_FROM"), os.getenv("VELKO_TOLUA_TO")
local hook_pre, hook_post = pre_output_hook, post_output_hook
local collector, pieces

function pre_output_hook(package)
  hook_pre(package)
  collector, pieces = _OUTPUT, {}
  _OUTPUT = {
    write = function(self, ...)
      for _, value in ipairs({...}) do pieces[#pieces + 1] = tostring(value) end
      return self
    end,
  }
end

function post_output_hook(package)
  local text = table.concat(pieces)
  if from and from ~= "" then
    local count
    local pattern = string.gsub(from, "%p", "%%%0")
    local replacement = string.gsub(to or "", "%%", "%%%%")
    text, count = string.gsub(text, pattern, replacement)
    if count == 0 then
      io.stderr:write("ChangedOutput: '" .. from .. "' does not occur in the generated source\n")
      os.exit(3)
    end
  end
  _OUTPUT = collector
  collector:write(text)
  hook_post(package)
end
