#pragma once
// Engine objects that scripts may hold without keeping them alive tell the
// Lua binding when they die. This header stays free of the Lua headers, so
// that engine classes can include it.

// Every Lua value that stands for object (a value at its address, in any Lua
// state that opened a binding package) reads as a missing object from now
// on, and so do the results borrowed from it. Runs no Lua code and no
// collector. Costs a hash look-up when no Lua value stands for object, and
// never touches a state that has been closed. Called by destructors, on the thread that runs
// the Lua states. A holder's death also lets go of the Lua value it held
// (VeToluaHold).
void VeToluaObjectDied(void* object);
