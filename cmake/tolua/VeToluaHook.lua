-- Hook file for the binding generator (tolua++5.1 -L). It runs inside the
-- generator before the package is read and:
--  * teaches the generator the engine string VeString (Lua strings in and out,
--    nil reads as the empty string);
--  * makes a failed generation fail the build (the stock generator exits 0);
--  * keeps embedded Lua chunks loadable whatever their length;
--  * collects the generated C++ and rewrites the few places where the stock
--    output is unsafe or differs from what the engine's bindings do, failing
--    the generation when a rewrite no longer finds the construct it changes;
--  * writes a header that declares the package's open function.
-- Avoid writing a vararg parameter list followed by ')' in this file: the
-- generator's loader rewrites that text.

-- The engine string. The generator emits tolua_isvestring, tolua_tovestring,
-- tolua_pushvestring and the field forms, which VeToluaSupport.h defines.
_basic['VeString'] = 'vestring'
_basic_ctype.vestring = 'const char*'

-- A count and a table of technique names (strings or numbers at keys 1 to
-- the count, the count being the argument before), tested before anything
-- is allocated. The package that uses it supplies tolua_istechniquenames and
-- tolua_totechniquenames (scene/VeObjectsLua.h).
_basic['VeTechniqueNames'] = 'techniquenames'
_basic_ctype.techniquenames = 'VeTechniqueNames'

-- A generation error is fatal.
local stock_error = tolua_error
function tolua_error(s, f)
  stock_error(s, f)
  os.exit(1)
end

-- Embedded Lua chunks are padded to a multiple of 16 bytes with '-'. A pad of
-- one byte would be a minus sign that breaks the chunk, so such a chunk gets a
-- newline first.
-- With -C (chunks kept as written) the generator drops the "--##file" line of a
-- chunk read with $lfile after this test, so the length that counts is the
-- one without it.
local stock_clean = clean
function clean(s)
  local code = stock_clean(s)
  if code then
    local kept = code
    if flags['C'] then
      kept = string.gsub(code, "^%-%-##[^\n\r]*\n", "")
    end
    if #kept % 16 == 15 then
      code = code .. "\n"
    end
  end
  return code
end

-- Package directives of the engine's own, read and removed before the
-- generator parses the package:
--   $usertype <Name>   declares the type name without binding a class (a
--                      type whose class comes later, or from another package);
--   $collector <Name>  registers the generated collector of a type that the
--                      package hands out by value but binds no class for, so
--                      that Lua-owned copies are freed when collected.
local collected_types = {}
function preprocess_hook(package)
  package.code = string.gsub(package.code, "\n[ \t]*%$usertype[ \t]+([%w_]+)[ \t]*", function(name)
    _usertype[name] = name
    return "\n"
  end)
  package.code = string.gsub(package.code, "\n[ \t]*%$collector[ \t]+([%w_]+)[ \t]*", function(name)
    _usertype[name] = name
    collected_types[#collected_types + 1] = name
    return "\n"
  end)
end

-- Integer variables are read back through the type the package declares, as
-- parameters are converted to it: a field that a package declares signed reads
-- signed, whatever type the engine stores it in.
local stock_variable_supcode = classVariable.supcode
function classVariable:supcode()
  local ctype = string.gsub(self.type, "const%s+", "")
  if isbasic(self.type) ~= "number" or ctype == "float" or ctype == "double" then
    return stock_variable_supcode(self)
  end
  for word in string.gmatch(self.mod, "[%w_]+") do
    if word == "unsigned" or word == "signed" or word == "short" or word == "long" then
      ctype = word .. " " .. ctype
    end
  end
  local stock_ctype = _basic_ctype.number
  _basic_ctype.number = "lua_Number)(" .. ctype
  stock_variable_supcode(self)
  _basic_ctype.number = stock_ctype
end

-- Rewrites applied to the whole generated source, in order. Each is a plain
-- textual change of a construct the stock generator always emits the same way.
-- A rewrite must change something whenever the package has the construct it
-- is about: "when" is a loose pattern that finds that construct in the text the
-- rewrite sees, or a function of that text (no "when": every package has it).
-- A rewrite that then changes nothing fails the build, so that a change in
-- the generator's output cannot silently drop a rewrite.
local rewrites = {
  -- Reproducible output: no generation date in the banner.
  { "(Generated automatically by [^\n]-) on [^\n]*%.\n", "%1.\n", name = "banner" },
  -- The support header brings LuaJIT's headers, then tolua++'s.
  { '#include "tolua%+%+%.h"', '#include "foundation/VeToluaSupport.h"', name = "support header" },
  -- Numbers are truncated toward zero through a 64-bit integer, so values out
  -- of the parameter's range keep their low bits instead of being undefined.
  { "%f[%w_]tolua_tonumber%(", "VeToluaToNumber(", name = "numbers", when = "tolua_tonumber" },
  { "%f[%w_]tolua_tofieldnumber%(", "VeToluaToFieldNumber(", name = "number fields", when = "tolua_tofieldnumber" },
  -- Object arrays: every element must be an object of the type (the stock test
  -- accepts nil and any user datum, which is then read as the type).
  { "%f[%w_]tolua_isusertypearray%(", "VeToluaIsUserTypeArray(", name = "object arrays", when = "tolua_isusertypearray" },
  -- Strings are pushed from VeString or text without a cast to const char*.
  { "tolua_pushvestring%(tolua_S,%(const char%*%)", "tolua_pushvestring(tolua_S,", name = "string results",
    when = "tolua_pushvestring" },
  { "(tolua_pushfieldvestring%(tolua_S,[^,]+,i%+1,)%(const char%*%)", "%1", name = "string array results",
    when = "tolua_pushfieldvestring" },
  -- Conversion operators: the stock call names the Lua-side type (void*);
  -- convert the object itself, which picks the operator the class declares.
  { "self%->operator%s+([^%(]-)%(%)", "static_cast<%1>(*self)", name = "conversion operators",
    when = "self%s*%->%s*operator%s" },
  -- Variable setters refuse read-only objects (constants live in read-only
  -- storage); the stock setter writes through any object.
  { "(\n  ([^\n]-)%* self = %([^\n]-%*%)  tolua_tousertype%(tolua_S,1,0%);\n#ifndef TOLUA_RELEASE\n  tolua_Error tolua_err;\n  if %(!self%) tolua_error%(tolua_S,\"invalid 'self' in accessing variable '([^']*)'\",NULL%);\n)",
    "%1  if (!tolua_isusertype(tolua_S,1,\"%2\",0,&tolua_err)) tolua_error(tolua_S,\"read-only object in accessing variable '%3'\",NULL);\n",
    name = "read-only setters", when = "static int tolua_set_[^\n]*\n{\n[^\n]*%* self = " },
  -- An object and a read-only object of the same class compare through the
  -- class's operators: Lua calls a comparison event only when both operands
  -- carry the same one, so the two forms are given the same events. The open
  -- function also puts the guarded tolua.takeownership in place (below), and
  -- registers the state for engine objects that tell the binding they died.
  { "\n tolua_endmodule%(tolua_S%);\n return 1;\n}", "\n tolua_endmodule(tolua_S);\n VeToluaShareComparisons(tolua_S);\n VeToluaGuardOwnership(tolua_S);\n VeToluaWatchObjects(tolua_S);\n return 1;\n}",
    name = "open function" },
  -- A class without a collector belongs to the engine (singletons, interfaces):
  -- it gets one that frees nothing, so tolua.takeownership cannot make the
  -- stock fallback free() an object the binding never allocated.
  { '(tolua_cclass%(tolua_S,"[^"]*","[^"]*","[^"]*",)NULL%)', "%1VeToluaKeepObject)", name = "classes without collector",
    when = "tolua_cclass%([^\n]-NULL%)" },
  -- Types whose class another package registers are freed by its collector;
  -- until then by none (the stock fallback would free() them).
  { "\n tolua_usertype%(tolua_S,", "\n VeToluaUserType(tolua_S,", name = "user types", when = "tolua_usertype" },
  -- delete: drop the object from the binding tables first, so the collector
  -- cannot free it again and the Lua object reads as a missing object after.
  { "\n  Mtolua_delete%(self%);", "\n  VeToluaForget(tolua_S,1);\n  Mtolua_delete(self);", name = "delete forgets",
    when = "method: delete of class" },
  -- Objects are made and freed through VeToluaLifetime<T>, which a package
  -- may specialise (objects followed by others, handles taking objects over).
  { "Mtolua_new(%b())", function(call)
      local class, args = string.match(call, "^%(%((.-)%)(%b())%)$")
      if not class then return nil end
      args = string.sub(args, 2, -2)
      if args ~= "" then args = "," .. args end
      return "VeToluaLifetime<" .. class .. " >::New(tolua_S" .. args .. ")"
    end, name = "object lifetimes", when = "Mtolua_new" },
  { "Mtolua_delete%(self%)", "VeToluaDelete(tolua_S,self)", name = "object deletion", when = "Mtolua_delete" },
  -- Objects the script made: those of a constructor and the pointer results
  -- of functions declared "ve_new" (factories whose caller owns the result).
  -- Only these, and objects that Lua owns, may be deleted or handed to the
  -- collector; anything else (engine objects, constants, borrowed pointers)
  -- is not the script's to free.
  { "(VeToluaLifetime<[^\n]->::New%b());\n    tolua_pushusertype%(tolua_S,%(void%*%)tolua_ret,",
    "%1;\n    VeToluaPushMade(tolua_S,(void*)tolua_ret,", name = "constructed objects",
    when = "tolua_ret = %([^\n]-%)%s*VeToluaLifetime<" },
  { "(\n[^\n]-)%f[%w_]ve_new ([^\n]-)%(([^\n]-)%f[%w_]ve_new ([^\n]-\n    )tolua_pushusertype%(tolua_S,%(void%*%)tolua_ret,",
    "%1%2(%3%4VeToluaPushMade(tolua_S,(void*)tolua_ret,", name = "factory results", when = "%f[%w_]ve_new%s" },
  { "\n  VeToluaForget%(tolua_S,1%);", "\n  VeToluaCheckDelete(tolua_S,1);\n  VeToluaForget(tolua_S,1);", name = "delete checks",
    when = "VeToluaForget%(tolua_S,1%)" },
  -- A collector frees only while the run time collects the object: called by
  -- hand from a script it does nothing.
  { "\n\tVeToluaDelete%(tolua_S,self%);\n\treturn 0;", "\n\tVeToluaCollect(tolua_S,self);\n\treturn 0;",
    name = "collectors called by hand", when = "static int tolua_collect_" },
  -- Value results and objects of new_local and the class call are owned by
  -- Lua; VeToluaPushValue and VeToluaPushLocal keep those of classes without
  -- a destructor inside their Lua value.
  { "void%* tolua_obj = VeToluaLifetime<([^\n]-) >::New%(tolua_S,tolua_ret%);\n%s*tolua_pushusertype%(tolua_S,tolua_obj,(\"[^\"]*\")%);\n%s*tolua_register_gc%(tolua_S,lua_gettop%(tolua_S%)%);",
    "VeToluaPushValue<%1 >(tolua_S,tolua_ret,%2);", name = "value results", when = "tolua_obj = VeToluaLifetime<" },
  { "\n(%s*)[^\n]-%* tolua_ret = %([^\n]-%*%)  VeToluaLifetime<([^\n]-) >::New%(tolua_S([^\n]-)%);\n%s*VeToluaPushMade%(tolua_S,%(void%*%)tolua_ret,(\"[^\"]*\")%);\n%s*tolua_register_gc%(tolua_S,lua_gettop%(tolua_S%)%);",
    "\n%1VeToluaPushLocal<%2 >(tolua_S,%4%3);", name = "Lua-owned constructions", when = "_new%d%d_local%(lua_State" },
  -- A reference result of a method and the base-class part of an object are
  -- borrowed from the object: they keep it alive and go with its delete.
  { "tolua_pushusertype%(tolua_S,%(void%*%)&tolua_ret,", "VeToluaPushView(tolua_S,(void*)&tolua_ret,",
    name = "reference results", when = "tolua_pushusertype%(tolua_S,%s*%(void%s*%*%)%s*&%s*tolua_ret" },
  { "tolua_pushusertype%(tolua_S,%(void%*%)static_cast<", "VeToluaPushView(tolua_S,(void*)static_cast<",
    name = "base-class parts", when = "static_cast<[^\n]-%(%s*self%s*%)" },
  -- So is an object member read from a variable.
  { "tolua_pushusertype%(tolua_S,%(void%*%)&self%->", "VeToluaPushView(tolua_S,(void*)&self->", name = "object members",
    when = "&%s*self%s*%->" },
  -- A deleted object passed by reference or by value is a missing object.
  { "%f[%w_]tolua_isvaluenil%(", "VeToluaIsValueNil(", name = "deleted arguments", when = "tolua_isvaluenil" },
  -- A variable's getter reads its object only when it is one of the class
  -- (the stock getter reads any user datum as the class).
  { "\n  ([^\n]-)%* self = %([^\n]-%*%)  tolua_tousertype%(tolua_S,1,0%);(\n#ifndef TOLUA_RELEASE\n  if %(!self%) tolua_error%(tolua_S,\"invalid 'self' in accessing variable)",
    "\n  %1* self = (%1*)  VeToluaToSelf(tolua_S,\"const %1\");%2", name = "getter objects",
    when = "static int tolua_get_[^\n]*\n{\n  [^\n]*%* self = " },
  -- An array variable's accessors find their object through the table that
  -- stands for the array, checked (the stock accessor trusted whatever it found
  -- there); the getter reads read-only objects, the setter only others.
  { "(static int tolua_([gs])et_[^\n]*\n{\n int tolua_index;\n  ([^\n]-)%* self;\n) lua_pushstring%(tolua_S,\"%.self\"%);\n lua_rawget%(tolua_S,1%);\n self = %([^\n]-%*%)  lua_touserdata%(tolua_S,%-1%);",
    function(head, kind, class)
      local type = kind == "g" and "const " .. class or class
      return head .. " self = (" .. class .. "*)  VeToluaArraySelf(tolua_S,\"" .. type .. "\");"
    end, name = "array objects", when = 'tolua_S,"%.self"' },
  -- A package that returns objects of another package's class gets a
  -- collector it never registers (that package's is used).
  { "\nstatic int tolua_collect_", "\n[[maybe_unused]] static int tolua_collect_", name = "collectors",
    when = "int%s+tolua_collect_" },
  -- Glue bound with tolua_outside from a namespace: the self error quotes the
  -- Lua name, as for every other function.
  { "(\"invalid 'self' in function ')[%w_]+::", "%1", name = "glue self errors",
    when = "invalid 'self' in function '[%w_]+::" },
  -- Such glue for a Lua name that is a C++ keyword (delete) carries it with a
  -- trailing underscore.
  { "(\"invalid 'self' in function '%l+)_'", "%1'", name = "keyword glue", when = "invalid 'self' in function '%l+_'" },
}

-- Embedded chunks are named by their place in the package, also those read
-- from a file (which the generator would name after the file).
local chunk_count = 0
table.insert(rewrites, 1, { '(tolua_dobuffer%(tolua_S,%(char%*%)B,sizeof%(B%),)"[^"\n]*"%)', function(call)
    chunk_count = chunk_count + 1
    return call .. '"tolua: embedded Lua code ' .. chunk_count .. '")'
  end, name = "chunk names", when = "tolua_dobuffer%(" })
-- The collectors named with $collector, registered after the type names.
table.insert(rewrites, 1, { "\n tolua_reg_types%(tolua_S%);\n", function(call)
    if #collected_types == 0 then return nil end
    local lines = {}
    for _, name in ipairs(collected_types) do
      lines[#lines + 1] = ' VeToluaSetCollector(tolua_S,"' .. name .. '",tolua_collect_' .. name .. ');\n'
    end
    return call .. table.concat(lines)
  end, name = "value collectors", when = function() return #collected_types > 0 end })

local function rewrite(text, package)
  for _, r in ipairs(rewrites) do
    local wanted
    if type(r.when) == "function" then
      wanted = r.when(text)
    else
      wanted = not r.when or string.find(text, r.when) ~= nil
    end
    -- A function that declines (returns nil) changes nothing.
    local changed = 0
    local replacement = r[2]
    if type(replacement) == "function" then
      replacement = function(a, b, c, d, e)
        local result = r[2](a, b, c, d, e)
        if result then changed = changed + 1 end
        return result
      end
    end
    local count
    text, count = string.gsub(text, r[1], replacement)
    if type(r[2]) ~= "function" then changed = count end
    if wanted and changed == 0 then
      io.stderr:write("VeToluaHook: the rewrite '" .. r.name .. "' changed nothing in package " ..
                      tostring(package) .. ": the generator's output is not what the hook expects\n")
      os.exit(1)
    end
  end
  return text
end

-- Collect everything the generator writes for the source file.
local real_output
local parts
function pre_output_hook(package)
  real_output = _OUTPUT
  parts = {}
  _OUTPUT = {
    write = function(self, ...)
      for i = 1, arg.n do parts[#parts + 1] = tostring(arg[i]) end
      return self
    end,
  }
end

function post_output_hook(package)
  _OUTPUT = real_output
  real_output:write(rewrite(table.concat(parts), package.name))
end

-- The header declares the open function for the hosts that register the package.
function classPackage:header()
  write('/* Lua binding ' .. self.name .. ': generated by the build, do not edit. */\n')
  write('#pragma once\n\n')
  write('struct lua_State;\n\n')
  write('int tolua_' .. self.name .. '_open(lua_State* tolua_S);\n')
end
