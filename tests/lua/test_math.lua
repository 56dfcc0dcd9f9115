-- The math package: constructors, operators, methods, constants and the
-- argument errors of the seven value types.

local function check_vec(v, expected, what)
  local names = { "x", "y", "z", "w" }
  for i, e in ipairs(expected) do
    check_near(v[names[i]], e, 1e-5, (what or "vector") .. "." .. names[i])
  end
end

test("constructors and their overloads", function()
  check_vec(VeVector2(1, 2), { 1, 2 })
  check_vec(VeVector2(VeVector2(3, 4)), { 3, 4 })
  check_vec(VeVector3(1, 2, 3), { 1, 2, 3 })
  check_vec(VeVector3:new_local(VeVector3(1, 2, 3)), { 1, 2, 3 })
  check_vec(VeVector4(VeVector3(1, 2, 3)), { 1, 2, 3, 0 })
  check_vec(VeVector4(VeVector3(1, 2, 3), 1), { 1, 2, 3, 1 })
  check_vec(VeVector4(VeVector4(1, 2, 3, 4)), { 1, 2, 3, 4 })
  check_vec(VePoint3(VeVector3(1, 2, 3)), { 1, 2, 3 })
  check_vec(VePoint3(VePoint3(4, 5, 6)), { 4, 5, 6 })
  check_eq(tolua.type(VeVector3()), "VeVector3")
  local owned = VeVector3:new(1, 2, 3)
  check_vec(owned, { 1, 2, 3 })
  tolua.takeownership(owned)
  check_error("error in function 'new'.", function() return VeVector3(1, 2) end)
  check_error("argument #1 is 'table'; 'VeVector3' expected.", VeVector3.new, {}, 1, 2, 3)
  check_error("error in function 'new'.", function() return VeMatrix4(1, 2, 3) end)
  check_error("error in function 'new'.", function() return VeQuat("x") end)
end)

test("products: object first, and a number first on the patched classes", function()
  check_vec(VeVector3(1, 2, 3) * 2, { 2, 4, 6 })
  check_vec(2 * VeVector3(1, 2, 3), { 2, 4, 6 })
  check_vec(2 * VeVector2(1, 2), { 2, 4 })
  check_vec(2 * VeVector4(1, 2, 3, 4), { 2, 4, 6, 8 })
  check_vec(2 * VePoint3(1, 2, 3), { 2, 4, 6 })
  check(2 * VeMatrix4(false) == VeMatrix4(false) * 2)
  check_eq((2 * VeMatrix4(false)):Get(1, 1), 2)
  check_vec(VeVector3(2, 4, 6) / 2, { 1, 2, 3 })
  check_error("Attempt to perform operation on an invalid operand", function() return 2 + VeVector3(1, 2, 3) end)
  check_error("Attempt to perform operation on an invalid operand", function() return 2 * VeQuat(0, 0, 0, 1) end)
  local err = check_error("error in function '.mul'.", function() return VeVector3(1, 2, 3) * VeVector3(1, 1, 1) end)
  check(string.find(err, "argument #2 is 'VeVector3'; 'number' expected.", 1, true), err)
end)

test("vector operators and methods", function()
  local a, b = VeVector3(1, 2, 3), VeVector3(4, 5, 6)
  check_vec(a + b, { 5, 7, 9 })
  check_vec(b - a, { 3, 3, 3 })
  check_vec(VeVector3[".sub"](a), { -1, -2, -3 }, "negation")
  check_vec(a * -1, { -1, -2, -3 })
  check_error("attempt to perform arithmetic", function() return -a end)
  check(a == VeVector3(1, 2, 3))
  check(a ~= b)
  check(a < b and a <= b and b > a and not (b < a))
  check(a ~= nil)
  check_eq(a:Dot(b), 32)
  check_eq(a:SquaredLength(), 14)
  check_near(VeVector2(3, 4):Length(), 5)
  local n = VeVector4(0, 3, 0, 4)
  check_near(n:Normalize(), 5, 1e-6, "length before normalising")
  check_vec(n, { 0, 0.6, 0, 0.8 })
  check_vec(VeVector3.UNIT_X:Cross(VeVector3.UNIT_Y), { 0, 0, 1 })
  a.x = 7.5
  check_eq(a.x, 7.5)
  check_error("invalid type in variable assignment.", function() a.y = "high" end)
  check_error("invalid 'self' in accessing variable 'x'", function() return VeVector3.x end)
end)

test("points", function()
  local d = VePoint3(1, 1, 1) - VePoint3(0, 0, 0)
  check_eq(tolua.type(d), "VeVector3")
  local p = VePoint3(1, 1, 1) - VeVector3(1, 0, 0)
  check_eq(tolua.type(p), "VePoint3")
  check_vec(p, { 0, 1, 1 })
  check_eq(tolua.type(VePoint3(1, 1, 1) + VeVector3(1, 0, 0)), "VePoint3")
  check_eq(tolua.type(VePoint3(1, 1, 1) + VePoint3(1, 0, 0)), "VePoint3")
  check_vec(VePoint3(2, 4, 6) / 2, { 1, 2, 3 })
  check(VePoint3.ORIGIN == VePoint3(0, 0, 0))
  check_eq(VePoint3.Length, nil, "points have no Length")
end)

test("constants are read-only references", function()
  local x = VeVector3.UNIT_X
  check_eq(tolua.type(x), "const VeVector3")
  check(rawequal(x, VeVector3.UNIT_X), "the same engine object each time")
  check_eq(x:Length(), 1)
  check_vec(VeVector4.UNIT_W, { 0, 0, 0, 1 })
  check_eq(VeVector2.UNIT_Y.y, 1)
  check(VeMatrix4.IDENTITY:IsIdentity())
  check_eq(VeMatrix4.ZERO:Get(0, 0), 0)
  check(x == VeVector3(1, 0, 0) and VeVector3(1, 0, 0) == x, "constants compare by value")
  check(VeVector3.ZERO < VeVector3(1, 1, 1) and VeVector3(1, 1, 1) > VeVector3.ZERO)
  local cases = {
    { function() return x:Normalize() end, "argument #1 is 'const VeVector3'; 'VeVector3' expected." },
    { function() return VeMatrix4.IDENTITY:MakeZero() end, "argument #1 is 'const VeMatrix4'; 'VeMatrix4' expected." },
    { function() return VeMatrix4.ZERO:Decompose(VeVector3.ZERO, nil, nil) end, "argument #2 is 'const VeVector3'; 'VeVector3' expected." },
    { function() x.x = 5 end, "read-only object in accessing variable 'x'" },
    { function() VeVector4.ZERO.w = 5 end, "read-only object in accessing variable 'w'" },
  }
  for _, c in ipairs(cases) do check_error(c[2], c[1]) end
  check_eq(x.x, 1)
end)

test("matrices", function()
  local m = VeMatrix4:new_local(1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1)
  check_vec(m * VePoint3(0, 0, 0), { 5, 6, 7 })
  check_eq(tolua.type(m * VePoint3(0, 0, 0)), "VePoint3")
  check_vec(m * VeVector3(1, 0, 0), { 1, 0, 0 }, "directions ignore the translation")
  check_vec(m * VeVector4(0, 0, 0, 1), { 5, 6, 7, 1 })
  check_eq(m:Get(0, 3), 5)
  check_eq(m:Get(0.9, 3.9), 5, "indices truncated toward zero")
  check_eq(m:Get(4, -1), m:Get(0, 3), "indices outside 0-3 stay inside the matrix")
  -- new gives script-owned objects; handing them to the collector frees them
  local function owned(o) tolua.takeownership(o) return o end
  check(owned(VeMatrix4:new(false)) == owned(VeMatrix4:new(false)))
  check(not (owned(VeMatrix4:new(true)) == owned(VeMatrix4:new(false))))
  check(VeMatrix4(true) < VeMatrix4(false) and VeMatrix4(true) <= VeMatrix4(true))
  check(VeMatrix4(m) == m)
  check((m * m):Get(0, 3) == 10)
  check((m + m):Get(0, 3) == 10 and (m - m) == VeMatrix4(true))
  check_eq(VeMatrix4[".sub"](m):Get(0, 3), -5, "negation")
  check_eq((m / 2):Get(0, 3), 2.5)
  check_vec(m:GetRow(0), { 1, 0, 0, 5 })
  check_vec(m:GetColumn(3), { 5, 6, 7, 1 })
  check_vec(m:Transpose():GetRow(3), { 5, 6, 7, 1 })
  check(m:Inverse() * m == VeMatrix4.IDENTITY)
  local t = VeMatrix4()
  t:MakeTranslation(1, 2, 3)
  check_vec(t * VePoint3.ORIGIN, { 1, 2, 3 })
  t:MakeDiagonal(VeVector4(1, 2, 3, 4))
  check_eq(t:Get(3, 3), 4)
  t:MakeDiagonal(5, 6, 7, 8)
  check_eq(t:Get(2, 2), 7)
  t:Set(1, 2, 9)
  check_eq(t:Get(1, 2), 9)
  t:SetRow(0, VeVector4(1, 2, 3, 4))
  check_vec(t:GetRow(0), { 1, 2, 3, 4 })
  t:TransposeSelf()
  check_vec(t:GetColumn(0), { 1, 2, 3, 4 })
  t:MakeIdentity()
  check(t:IsIdentity())
  check_error("error in function 'MakeTransform'.", t.MakeTransform, t, VeVector3(), nil, VeVector3())
  check_error("error in function 'MakeDiagonal'.", t.MakeDiagonal, t, VeVector3(1, 2, 3))
  check_error("error in function 'Get'.", t.Get, t, 1)
end)

test("Decompose fills the objects it is given and skips nil", function()
  local m = VeMatrix4()
  m:MakeTransform(VeVector3(1, 2, 3), VeQuat(VeVector3(0, 0, 1), math.pi / 2), VeVector3(2, 2, 2))
  local q = VeQuat(0, 0, 0, 1)
  check_eq(m:Decompose(nil, q, nil), true)
  check_near(q:Z(), math.sqrt(0.5), 1e-5, "rotation z")
  local translation, scale = VeVector3(), VeVector3()
  check_eq(m:Decompose(translation, nil, scale), true)
  check_vec(translation, { 1, 2, 3 })
  check_vec(scale, { 2, 2, 2 })
  check_error("error in function 'Decompose'.", m.Decompose, m, nil, nil)
end)

test("quaternions", function()
  local q = VeQuat:new_local(0, 0, 0, 1)
  check_eq(q[0], 1)
  check_eq(q[1], 0)
  check_vec(q:Rotate(VeVector3(1, 2, 3)), { 1, 2, 3 }, "identity rotation")
  q[2] = 5
  check_eq(q:Y(), 5)
  check_eq(q[6], 5, "indices wrap inside the four components")
  check(q:W() == 1 and q:X() == 0 and q:Z() == 0)
  check_eq(type(q[".const float32*"](q)), "userdata")
  check_eq(VeQuat[".const float32*"](q), VeQuat[".float32*"](q))
  local turn = VeQuat(VeVector3(0, 0, 1), math.pi / 2)
  check_vec(turn:Rotate(VeVector3(1, 0, 0)), { 0, 1, 0 }, "quarter turn about z")
  local axis = VeVector3()
  check_near(turn:ToAxisAngle(axis, 0), math.pi / 2, 1e-5, "angle")
  check_vec(axis, { 0, 0, 1 })
  check_error("error in function 'ToAxisAngle'.", turn.ToAxisAngle, turn, axis)
  local m = VeMatrix4()
  turn:ToRotationMatrix(m)
  check_vec(VeQuat(m):Rotate(VeVector3(1, 0, 0)), { 0, 1, 0 })
  check_error("argument #2 is 'const VeMatrix4'; 'VeMatrix4' expected.", turn.ToRotationMatrix, turn, VeMatrix4.IDENTITY)
  local s = VeQuat()
  check(rawequal(s:Slerp(0.5, VeQuat(0, 0, 0, 1), turn), s), "Slerp returns the object")
  check_near(s:Z(), 0.5 * math.sqrt(0.5) / math.cos(math.pi / 8), 1e-5, "halfway")
  check_near((turn * turn):Z(), 1, 1e-5, "product")
  check_eq((q * 2):W(), 2)
  check_eq((q / 0):Y(), 5, "division by 0 gives an unchanged copy")
  check_eq(VeQuat[".sub"](q):W(), -1)
  check_eq((q - q):W(), 0)
  check(VeQuat(q) ~= q, "no .eq: == is identity")
  check_near(VeQuat(1, 1, 1, 1):Length(), 2)
  check_error("invalid 'self' in function 'operator&[]'", VeQuat[".seti"], nil, 0, 1)
end)

test("planes", function()
  check_eq(VePlane(0, 1, 0, -5):GetConstant(), 5, "(a, b, c, d) stores -d")
  local p = VePlane(VeVector3(0, 1, 0), 2)
  check_eq(p:GetDistanceTo(VeVector3(0, 5, 0)), 3)
  check_eq(p:GetWhichSide(VeVector3(0, -5, 0)), -1)
  check_eq(VePlane(VeVector3(0, 0, 1), VeVector3(0, 0, 4)):GetConstant(), 4)
  check_vec(VePlane(VeVector3(0, 0, 0), VeVector3(1, 0, 0), VeVector3(0, 1, 0)):GetNormal(), { 0, 0, 1 })
  check_vec(VePlane(p):GetAsVector4(), { 0, 1, 0, 2 })
  local q = VePlane(0, 2, 0, 4)
  q:Normalize()
  check_vec(q:GetAsVector4(), { 0, 1, 0, -2 })
  q:SetNormal(VeVector3(1, 0, 0))
  q:SetConstant(7)
  check_vec(q:GetAsVector4(), { 1, 0, 0, 7 })
  check(VePlane(p) ~= p, "no .eq: == is identity")
  -- The normal is read-only and stays valid after the plane is gone.
  local normal = VePlane(1, 0, 0, 5):GetNormal()
  collectgarbage()
  check_eq(tolua.type(normal), "const VeVector3")
  check_eq(normal.x, 1)
  check_error("argument #1 is 'const VeVector3'; 'VeVector3' expected.", normal.Normalize, normal)
end)

test("wrong arguments and missing objects", function()
  local v = VeVector3(1, 2, 3)
  local cases = {
    { "invalid 'self' in function 'operator+'", VeVector3[".add"], args(nil, v) },
    { "invalid 'self' in function 'operator=='", VeVector3[".eq"], args(nil, v) },
    { "invalid 'self' in function 'Normalize'", VeVector3.Normalize, args(nil) },
    { "invalid 'self' in function 'GetNormal'", VePlane.GetNormal, args(nil) },
    { "error in function 'Dot'.", VeVector3.Dot, args(v, nil) },
    { "error in function 'Dot'.", VeVector3.Dot, args(v, VeVector2(1, 2)) },
    { "error in function 'Dot'.", VeVector3.Dot, args(v, v, v) },
    { "error in function 'Length'.", VeVector3.Length, args(v, 1) },
    { "error in function '.add'.", VeVector3[".add"], args(v, nil) },
    { "error in function '.add'.", VeVector3[".add"], args(v, VePoint3()) },
    { "error in function '.sub'.", VeVector3[".sub"], args(v, 1) },
    { "error in function '.div'.", VeVector3[".div"], args(v, v) },
    { "error in function 'Cross'.", VeVector3.Cross, args(v) },
    { "error in function 'SetRow'.", VeMatrix4.SetRow, args(VeMatrix4(), 0, VeVector3()) },
    { "error in function 'Rotate'.", VeQuat.Rotate, args(VeQuat(), nil) },
    { "error in function 'Slerp'.", VeQuat.Slerp, args(VeQuat(), 0.5, VeQuat()) },
    { "error in function 'SetNormal'.", VePlane.SetNormal, args(VePlane(), {}) },
  }
  for _, c in ipairs(cases) do
    check_error(c[1], c[2], unpack(c[3], 1, c[3].n))
  end
end)
